// Drawing the vector layer's objects through a TCanvas: over the view's
// picture (client coordinates through the view geometry, sizes scaled by
// the zoom) or into the bitmap itself (bitmap pixels, scale 1), plus the
// grips of selected objects and the measuring ruler.
#pragma once

#include <functional>
#include <string>

#include "oxvect.h"
#include "oxviewgeom.h"
#include "../host/canvas.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Resamples `src` to `dst`'s size with a filter (a TResampleFilter value);
// supplied by a layer that can resample (the processing routines).
using TOXVResampler = std::function<void(const TBitmap& src, TBitmap& dst, int filter)>;

struct TOXVDrawContext {
    // Null: into the bitmap (coordinates are bitmap pixels, scale 1).
    // Otherwise the view's geometry (Recompute already run): client coordinates.
    const TOXViewGeometry* Geometry = nullptr;
    // Something is being dragged: bitmap objects are stretched without resampling.
    bool Dragging = false;
    // The text object being edited in place (drawn as a bare frame), or −1.
    int EditingText = -1;
    TOXVResampler Resample;
};

// Target pixels per bitmap pixel (1 into the bitmap, ZoomFactor on screen).
double OXVDrawScale(const TOXVDrawContext& ctx);

void OXVDrawObject(const TOXVectLayer& layer, TCanvas& canvas, int h, const TOXVDrawContext& ctx);
// Every object in z-order (nothing when all are hidden).
void OXVDrawObjectAll(const TOXVectLayer& layer, TCanvas& canvas, const TOXVDrawContext& ctx);
// Draws every object into `bitmap` (burning them in); the objects stay.
void OXVCopyObjectsToBack(const TOXVectLayer& layer, TBitmap& bitmap, const TOXVResampler& resample = {});

// A measuring ruler from a to b on the target: solid line, ticks (oxrtRULER)
// or the measured length written along the line (the quote types). `cx`,
// `cy` are the ruler unit's coefficients per bitmap pixel and `bmpPerTarget`
// the bitmap pixels per target pixel.
void OXVDrawRuler(TCanvas& canvas, TPoint a, TPoint b, TColor color, int width, TOXVRulerType type, TOXUnits unit,
                  double cx, double cy, double bmpPerTarget, int precision, int digits);

// The width and cell height of `text` in `font` (an estimate when no face loads).
void OXVTextExtent(const TFont& font, const std::string& text, int& width, int& height);

// The grips of a selected object, in client coordinates: 0 first corner,
// 1 second corner, 2 centre, 3 (x2, y1), 4 (x1, y2); lines and rulers have
// only the first three. Returns how many.
int OXVObjectGrips(const TOXVObject& o, const TOXViewGeometry& g, TPoint grips[5]);
// Draws them with an inverting pen (drawing twice removes them): squares
// ±4 pixels at the corners, a diamond at the centre.
void OXVDrawObjectGrips(TCanvas& canvas, const TOXVObject& o, const TOXViewGeometry& g);

}  // namespace ornel
ORNEL_PUBLIC_END
