// Drop shadows drawn through a canvas beside and below a rectangle.
#pragma once

#include "../host/canvas.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TOXShadowType { oxstNone, oxstSolid, oxstSmooth1, oxstSmooth2 };

// Paints a shadow into the rectangle x1..x2, y1..y2 (inclusive) of the canvas.
// An empty rectangle (x2 < x1 or y2 < y1) draws nothing.
void OXRightShadow(TCanvas& canvas, int x1, int y1, int x2, int y2, TOXShadowType type);
void OXBottomShadow(TCanvas& canvas, int x1, int y1, int x2, int y2, TOXShadowType type);

}  // namespace ornel
ORNEL_PUBLIC_END
