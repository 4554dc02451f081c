// Placement choices of printing (see TOrnelIO::PrintImageEx).
#pragma once

#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// The printed size: the image's own size at its resolution, as large as the
// free area allows with the aspect ratio kept, the whole free area, or a
// size given in inches.
enum TOXSize { oxsNORMAL, oxsFITTOPAGE, oxsFITTOPAGESTRETCH, oxsSPECIFIEDSIZE };
enum TOXVerticalPos { oxvpTOP, oxvpCENTER, oxvpBOTTOM };
enum TOXHorizontalPos { oxhpLEFT, oxhpCENTER, oxhpRIGHT };

// Where the image lands on the page, in inches from the top left corner.
struct TOXPrintPlacement {
    double X = 0, Y = 0, Width = 0, Height = 0;
};

}  // namespace ornel
ORNEL_PUBLIC_END
