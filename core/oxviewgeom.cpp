// The image view's geometry: zoom, origin, shown and source rectangles,
// conversions, scroll-bar and wheel requests.
#include "core/oxviewgeom.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ornel {

namespace {
// Zoomed sizes stay below this, so every client and origin value fits an int.
constexpr double kMaxZoomed = double(std::numeric_limits<int>::max() - 1);

std::int64_t Trunc(double v) { return std::int64_t(v); }
int ClampInt(std::int64_t v) {
    return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
}  // namespace

std::int64_t OXRoundEven(double v) { return std::int64_t(std::nearbyint(v)); }

void TOXViewGeometry::SetBitmapSize(int w, int h) {
    bw_ = std::max(w, 0);
    bh_ = std::max(h, 0);
    zoom_ = std::min(zoom_, MaxZoom());
}
void TOXViewGeometry::SetClientSize(int w, int h) {
    cw_ = std::max(w, 0);
    ch_ = std::max(h, 0);
}
void TOXViewGeometry::SetFrameSize(int w, int h) {
    fw_ = std::max(w, 0);
    fh_ = std::max(h, 0);
}

double TOXViewGeometry::MaxZoom() const {
    const int side = std::max(bw_, bh_);
    if (side < 1) return 1e9;
    return std::floor(kMaxZoomed / side * 100.0 * (1.0 - 1e-12));
}

bool TOXViewGeometry::SetZoomValue(double z) {
    if (!std::isfinite(z) || z <= 0) return false;
    z = std::min(z, MaxZoom());
    if (z == zoom_) return false;
    zoom_ = z;
    return true;
}

bool TOXViewGeometry::ZoomKeepingCentre(double z) {
    if (!std::isfinite(z) || z <= 0) return false;
    z = std::min(z, MaxZoom());
    if (z == zoom_) return false;
    const unsigned cx = unsigned(cw_) >> 1, cy = unsigned(ch_) >> 1;
    const double bx = double(OXRoundEven((double(cx) + vx_ - il_) * InverseZoom()));
    const double by = double(OXRoundEven((double(cy) + vy_ - it_) * InverseZoom()));
    const std::int64_t nx = Trunc(bx * z / 100.0 - cx), ny = Trunc(by * z / 100.0 - cy);
    zoom_ = z;
    vx_ = vy_ = 0;
    Recompute();
    SetViewXY(nx, ny);
    Recompute();
    return true;
}

void TOXViewGeometry::MaxViewXY(int& mx, int& my) const {
    mx = my = 0;
    const std::int64_t zw = OXRoundEven(bw_ * ZoomFactor()), zh = OXRoundEven(bh_ * ZoomFactor());
    if (zw < 1 || zh < 1) return;
    // An image that fits inside the frame never scrolls, whatever room the
    // scroll bars take; measured inside the frame, so an image one frame
    // border larger than the client can still be scrolled to its last strip.
    if (fw_ >= zw && fh_ >= zh) return;
    mx = ClampInt(std::max<std::int64_t>(zw - cw_, 0));
    my = ClampInt(std::max<std::int64_t>(zh - ch_, 0));
}

bool TOXViewGeometry::SetViewXY(std::int64_t x, std::int64_t y) {
    int mx, my;
    MaxViewXY(mx, my);
    const int nx = int(std::clamp<std::int64_t>(x, 0, mx)), ny = int(std::clamp<std::int64_t>(y, 0, my));
    if (nx == vx_ && ny == vy_) return false;
    vx_ = nx;
    vy_ = ny;
    return true;
}

bool TOXViewGeometry::Recompute() {
    int mx, my;
    MaxViewXY(mx, my);
    const bool moved = vx_ > mx || vy_ > my;
    vx_ = std::min(vx_, mx);
    vy_ = std::min(vy_, my);
    zw_ = ClampInt(OXRoundEven(bw_ * ZoomFactor()));
    zh_ = ClampInt(OXRoundEven(bh_ * ZoomFactor()));
    il_ = it_ = 0;
    sw_ = std::min(zw_, cw_);
    sh_ = std::min(zh_, ch_);
    if (center_) {
        if (sw_ < cw_) il_ = int(unsigned(cw_ - sw_) >> 1);
        if (sh_ < ch_) it_ = int(unsigned(ch_ - sh_) >> 1);
    }
    return moved;
}

void TOXViewGeometry::ComputeSource() {
    srcL_ = srcT_ = srcW_ = srcH_ = 0;
    drawnW_ = sw_;
    drawnH_ = sh_;
    // One axis: the source start and length inside [0, size), widened by one
    // pixel at high zoom so the last, partly visible pixel is drawn whole.
    auto axis = [&](int size, int zoomed, int view, int shown, int& start, int& len, int& drawn) {
        if (zoomed == 0 || size == 0) return;
        const double r = double(size) / zoomed;
        start = int(std::clamp<std::int64_t>(OXRoundEven(view * r), 0, size - 1));
        len = int(std::clamp<std::int64_t>(OXRoundEven(shown * r), 0, size - start));
        if (zoom_ > 100) {
            drawn = ClampInt(Trunc(len * ZoomFactor()));
            if (drawn < shown && start + len + 1 <= size) {
                ++len;
                drawn = ClampInt(Trunc(len * ZoomFactor()));
            }
        }
    };
    axis(bw_, zw_, vx_, sw_, srcL_, srcW_, drawnW_);
    axis(bh_, zh_, vy_, sh_, srcT_, srcH_, drawnH_);
}

namespace {
// Screen to bitmap on one axis. Inside the drawn image the answer is the
// pixel the picture shows there: the painter samples source pixel
// start + offset × len / drawn, which differs by one from offset / zoom
// wherever the drawn length is rounded (zooms such as 117 % or 66.7 %), so a
// readout or a selection built from the zoom alone named the neighbour of
// the pixel under the pointer. Outside it (a drag past the edge) the zoom
// carries on.
int Scr2Bmp(int s, int origin, int start, int len, int drawn, double inverseZoom) {
    const std::int64_t off = std::int64_t(s) - origin;
    if (off >= 0 && off < drawn && len > 0) return ClampInt(start + off * len / drawn);
    return ClampInt(Trunc(double(off) * inverseZoom + start));
}
}  // namespace

int TOXViewGeometry::XScr2Bmp(int x) const { return Scr2Bmp(x, il_, srcL_, srcW_, drawnW_, InverseZoom()); }
int TOXViewGeometry::YScr2Bmp(int y) const { return Scr2Bmp(y, it_, srcT_, srcH_, drawnH_, InverseZoom()); }
std::int64_t TOXViewGeometry::XBmp2Scr(std::int64_t x) const {
    const std::int64_t o = OXRoundEven(-vx_ * InverseZoom());
    return OXRoundEven(double(x + o) * ZoomFactor() + il_);
}
std::int64_t TOXViewGeometry::YBmp2Scr(std::int64_t y) const {
    const std::int64_t o = OXRoundEven(-vy_ * InverseZoom());
    return OXRoundEven(double(y + o) * ZoomFactor() + it_);
}

double TOXViewGeometry::FitZoom(int w, int h, int mx, int my) const {
    if (bw_ < 1 || bh_ < 1) return 0;
    const double z = std::min((h - 2.0 * my) / (bh_ / 100.0), (w - 2.0 * mx) / (bw_ / 100.0));
    return z > 0 ? z : 0;
}

std::int64_t TOXViewGeometry::ScrollRequest(bool horizontal, TOXScrollRequest req, int position,
                                            const TOXScrollBarParams& p) const {
    const std::int64_t origin = horizontal ? vx_ : vy_;
    const std::int64_t client = horizontal ? cw_ : ch_;
    const std::int64_t u = std::max<std::int64_t>(Trunc(ZoomFactor()), 1);
    switch (req) {
        case oxsrLineUp:
            return origin - (p.LineIncrement == -1 ? u : u * p.LineIncrement);
        case oxsrLineDown:
            return origin + (p.LineIncrement == -1 ? u : u * p.LineIncrement);
        case oxsrPageUp:
            return origin - (p.PageIncrement == -1 ? client : u * p.PageIncrement);
        case oxsrPageDown:
            return origin + (p.PageIncrement == -1 ? client : u * p.PageIncrement);
        case oxsrThumbPosition:
            return position;
        case oxsrThumbTrack:
            return p.TrackThumb ? position : origin;
        case oxsrTop:
            return 0;
        case oxsrBottom: {
            int mx, my;
            MaxViewXY(mx, my);
            return horizontal ? mx : my;
        }
        default:
            return origin;
    }
}

void TOXViewGeometry::ZoomAtOrigin(int bx, int by, double z, std::int64_t& x, std::int64_t& y) const {
    x = Trunc(bx * z / 100.0 - (cw_ / 2));
    y = Trunc(by * z / 100.0 - (ch_ / 2));
}

double OXZoomInStep(double zoom) {
    if (zoom >= 100) return zoom + 100;
    for (double s : {2.0, 5.0, 10.0, 25.0, 33.0, 50.0, 75.0, 100.0})
        if (s > zoom) return s;
    return 100;
}

double OXZoomOutStep(double zoom) {
    if (zoom >= 200) return zoom - 100;
    for (double s : {100.0, 75.0, 50.0, 33.0, 25.0, 10.0, 5.0, 2.0})
        if (s < zoom) return s;
    return 2;
}

int TOXWheelAccumulator::Add(int delta) {
    // Direction reversals start afresh, so a half notch one way does not
    // cancel a later half notch the other way.
    if ((delta > 0 && acc_ < 0) || (delta < 0 && acc_ > 0)) acc_ = 0;
    acc_ += delta;
    const int notches = acc_ / 120;
    acc_ -= notches * 120;
    return notches;
}

TOXWheelResult OXWheelNotch(const TOXViewGeometry& g, const TOXMouseWheelParams& p, bool awayFromUser) {
    TOXWheelResult r;
    int d = awayFromUser ? -1 : 1;
    if (p.Reverse) d = -d;
    const double zf = g.ZoomFactor();
    if (p.Action == oxmwVScroll) {
        r.scroll = true;
        if (p.StepKind == oxmwAbsolute)
            r.newViewY = g.ViewY() + std::int64_t(d) * p.Step * std::max<std::int64_t>(std::int64_t(zf), 1);
        else
            r.newViewY =
                g.ViewY() + d * std::max<std::int64_t>(OXRoundEven(g.ClientHeight() * double(p.Step) / 100.0), 1);
    } else if (p.Action == oxmwZoom) {
        r.zoom = true;
        if (p.StepKind == oxmwAbsolute)
            r.newZoom = g.Zoom() + d * p.Step;
        else
            r.newZoom = g.Zoom() + d * double(std::max<std::int64_t>(OXRoundEven(g.Zoom() * p.Step / 100.0), 1));
    }
    return r;
}

}  // namespace ornel
