// TOXViewGeometry: the zoom and scroll geometry of the image view, with no
// widget behind it. It knows the bitmap size, the client size (the viewport)
// and the area inside the control's frame (client plus scroll bars), and
// derives from them the zoomed and shown sizes, the image's client position,
// the maximum origin, the source rectangle of a paint and the conversions
// between client and bitmap coordinates. The Qt view drives one; the tests
// check it without a display.
#pragma once

#include <cstdint>

#include "oxviewparams.h"
#include "../host/types.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Scroll-bar requests, one set for either bar.
enum TOXScrollRequest {
    oxsrLineUp,
    oxsrLineDown,
    oxsrPageUp,
    oxsrPageDown,
    oxsrThumbPosition,
    oxsrThumbTrack,
    oxsrTop,
    oxsrBottom,
    oxsrEndScroll
};

// Round to the nearest integer, ties to even (the view's rounding everywhere).
std::int64_t OXRoundEven(double v);

class TOXViewGeometry {
public:
    // ---- inputs -------------------------------------------------------------------
    // The bitmap's size; the client (viewport) size; the area inside the
    // control's frame (client plus room taken by scroll bars).
    void SetBitmapSize(int w, int h);
    void SetClientSize(int w, int h);
    void SetFrameSize(int w, int h);
    void SetCenter(bool c) { center_ = c; }
    bool Center() const { return center_; }

    int BitmapWidth() const { return bw_; }
    int BitmapHeight() const { return bh_; }
    int ClientWidth() const { return cw_; }
    int ClientHeight() const { return ch_; }
    int FrameWidth() const { return fw_; }
    int FrameHeight() const { return fh_; }

    // ---- zoom and origin ----------------------------------------------------------------
    double Zoom() const { return zoom_; }
    double ZoomFactor() const { return zoom_ / 100.0; }
    double InverseZoom() const { return 100.0 / zoom_; }
    // The largest zoom at which the zoomed bitmap still fits in 31 bits.
    double MaxZoom() const;
    // Refuses zero, negative and non-finite values (false); clamps to MaxZoom.
    // Stores the zoom only: see ZoomKeepingCentre for the view's SetZoom.
    bool SetZoomValue(double z);
    // The view's SetZoom: keeps the bitmap point under the client centre in
    // place (taken with the old zoom), stores the zoom and clamps the origin.
    // False (nothing changed) for a refused or unchanged value.
    bool ZoomKeepingCentre(double z);

    int ViewX() const { return vx_; }
    int ViewY() const { return vy_; }
    // Clamps into [0, max] (max from MaxViewXY); true when the origin moved.
    bool SetViewXY(std::int64_t x, std::int64_t y);
    void MaxViewXY(int& mx, int& my) const;

    // ---- derived (Recompute) --------------------------------------------------------
    // Zoomed and shown sizes and the image's client position; lowers the
    // origin to the maximum. True when the origin moved.
    bool Recompute();
    int ZoomedWidth() const { return zw_; }
    int ZoomedHeight() const { return zh_; }
    int ShownWidth() const { return sw_; }
    int ShownHeight() const { return sh_; }
    int ImageLeft() const { return il_; }
    int ImageTop() const { return it_; }

    // Source rectangle of a paint and the client size it is stretched to.
    // Always inside the bitmap.
    void ComputeSource();
    int SourceLeft() const { return srcL_; }
    int SourceTop() const { return srcT_; }
    int SourceWidth() const { return srcW_; }
    int SourceHeight() const { return srcH_; }
    int DrawnWidth() const { return drawnW_; }
    int DrawnHeight() const { return drawnH_; }

    // ---- conversions (no clamping) ----------------------------------------------------
    int XScr2Bmp(int x) const;
    int YScr2Bmp(int y) const;
    std::int64_t XBmp2Scr(std::int64_t x) const;
    std::int64_t YBmp2Scr(std::int64_t y) const;

    // ---- requests -----------------------------------------------------------------------
    // Zoom that makes the bitmap fit an area of w × h with margins mx, my
    // (0 for an empty bitmap or area).
    double FitZoom(int w, int h, int mx, int my) const;
    // New origin for a scroll-bar request on one bar (not clamped; SetViewXY clamps).
    std::int64_t ScrollRequest(bool horizontal, TOXScrollRequest req, int position, const TOXScrollBarParams& p) const;
    // Origin for ZoomAt: the bitmap point (bx, by) in the middle of the client at zoom z.
    void ZoomAtOrigin(int bx, int by, double z, std::int64_t& x, std::int64_t& y) const;

private:
    int bw_ = 0, bh_ = 0, cw_ = 0, ch_ = 0, fw_ = 0, fh_ = 0;
    bool center_ = false;
    double zoom_ = 100;
    int vx_ = 0, vy_ = 0;
    int zw_ = 0, zh_ = 0, sw_ = 0, sh_ = 0, il_ = 0, it_ = 0;
    int srcL_ = 0, srcT_ = 0, srcW_ = 0, srcH_ = 0, drawnW_ = 0, drawnH_ = 0;
};

// Mouse zoom steps: in from 100 goes to 200, below 100 through 2, 5, 10, 25,
// 33, 50, 75, 100; out likewise down to 2.
double OXZoomInStep(double zoom);
double OXZoomOutStep(double zoom);

// Wheel: notches from raw deltas. Fine-grained wheels report fractions of
// a notch (120 units); they accumulate, and each full 120 makes one notch. A
// zero delta makes none.
class TOXWheelAccumulator {
public:
    // Returns the signed number of whole notches (positive = away from the user).
    int Add(int delta);
    void Reset() { acc_ = 0; }

private:
    int acc_ = 0;
};

// What one notch does (d = −1 away from the user, +1 towards, before Reverse).
struct TOXWheelResult {
    bool zoom = false;
    bool scroll = false;
    double newZoom = 0;
    std::int64_t newViewY = 0;
};
TOXWheelResult OXWheelNotch(const TOXViewGeometry& g, const TOXMouseWheelParams& p, bool awayFromUser);

}  // namespace ornel
ORNEL_PUBLIC_END
