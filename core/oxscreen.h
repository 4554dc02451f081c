// Process-wide screen values: colour depth, logical resolution, MMX support
// and the sunken-edge size the views use. Without a screen (a batch tool) they
// are 24 bits, 96 DPI and 2-pixel edges; the widgets library sets them from
// the screen when a GUI runs.
#pragma once

#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

extern int gSystemColors;
extern int gSystemDPIX;
extern int gSystemDPIY;
extern bool gMMX;
extern int gEdgeX;
extern int gEdgeY;

// Sets the values the views and codecs use (called by the widgets library).
void OXSetScreenValues(int colors, int dpiX, int dpiY, int edgeX, int edgeY);

}  // namespace ornel
ORNEL_PUBLIC_END
