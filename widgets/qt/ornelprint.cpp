// Printing through Qt.
#include "widgets/qt/ornelprint.h"

#include <QPainter>
#include <QPrinter>

#include "widgets/qt/oxqthost.h"

namespace ornel {

bool OXPrintOnPrinter(TOrnelIO& io, QPrinter& printer, const TOXPrintOptions& o, std::string* why) {
    // The whole sheet is ours: the margins are the component's, not the
    // printer's default ones.
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (why) *why = "the printer cannot be opened";
        return false;
    }
    const QRect paper = printer.paperRect(QPrinter::DevicePixel).toRect();
    TQtCanvas canvas(painter, paper.size());
    canvas.DpiX = canvas.DpiY = printer.resolution();
    io.PrintImage(canvas, o.MarginLeft, o.MarginTop, o.MarginRight, o.MarginBottom, o.VerticalPos, o.HorizontalPos,
                  o.Size, o.SpecWidth, o.SpecHeight, o.Gamma);
    painter.end();
    if (io.Aborting && why) *why = io.AbortReason();
    return !io.Aborting;
}

}  // namespace ornel
