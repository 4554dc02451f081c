// Printing through Qt: a page on a QPrinter (a print queue, or a PDF file
// when the printer's output format says so), drawn by the I/O component's
// printing through the canvas over QPainter.
#pragma once

#include <string>

#include "../../io/ornelio.h"
#include "../../host/export.h"

class QPrinter;

ORNEL_PUBLIC_BEGIN
namespace ornel {

struct TOXPrintOptions {
    double MarginLeft = 0.5, MarginTop = 0.5, MarginRight = 0.5, MarginBottom = 0.5;  // inches
    TOXVerticalPos VerticalPos = oxvpCENTER;
    TOXHorizontalPos HorizontalPos = oxhpCENTER;
    TOXSize Size = oxsFITTOPAGE;
    double SpecWidth = 0, SpecHeight = 0;  // inches, for oxsSPECIFIEDSIZE
    double Gamma = 1;
};

// Prints the component's image on one page of `printer`, the margins
// measured from the paper's edges. False when the printer cannot be opened
// (`why` says so) or the component refused (its Aborting and reason).
bool OXPrintOnPrinter(TOrnelIO& io, QPrinter& printer, const TOXPrintOptions& options, std::string* why = nullptr);

}  // namespace ornel
ORNEL_PUBLIC_END
