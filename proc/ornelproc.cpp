// Processing component: attachment, target, undo, clipboard, hidden data.
#include "proc/ornelproc.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "host/canvas.h"
#include "host/color.h"
#include "host/clipboard.h"
#include "host/limits.h"
#include "proc/oxbmpcopy.h"
#include "proc/oxdib.h"
#include "proc/oxgeom.h"
#include "proc/stdquant.h"

namespace ornel {

TOrnelProc::TOrnelProc(TComponent* owner) : TOXImageClient(owner) {}

TOrnelProc::~TOrnelProc() = default;

// ---- undo -------------------------------------------------------------------

void TOrnelProc::SaveUndo() {
    if (!target_) return;
    // The undo bitmap is first reset to 1 × 1 in the target's format; CanUndo treats a 1 × 1 undo
    // bitmap as holding nothing, so an empty target leaves no undo point behind.
    undo_.Allocate(1, 1, target_->PixelFormat());
    if (!target_->Empty()) OXCopyBitmap(*target_, undo_);
}

void TOrnelProc::Undo() {
    // Undo copies the saved bitmap back but leaves it in place, so a second Undo restores the same
    // state again.
    if (!target_ || !CanUndo()) return;
    OXCopyBitmap(undo_, *target_);
    Update();
}

// The pixel format is kept and only the size drops to 1 × 1, which is what CanUndo reads as "no
// undo point".
void TOrnelProc::ClearUndo() { undo_.Allocate(1, 1, undo_.PixelFormat()); }

// ---- selection ----------------------------------------------------------------

void TOrnelProc::Select(int x1, int y1, int x2, int y2, TOXSelOp op) {
    // The stored rectangle is kept exactly as given, in any corner order and possibly outside the
    // image; QueryTarget orders and clips it. These fields are read only when there is no view
    // with selections.
    selX1_ = x1;
    selY1_ = y1;
    selX2_ = x2;
    selY2_ = y2;
    // With a selecting view the rectangle goes to the view instead; its selection base is switched
    // to bitmap coordinates for the call and then restored, so callers always pass image pixels.
    // `op` is used only on this path.
    if (view_ && view_->HasSelections()) {
        const TOXSelectionBase old = view_->GetSelectionBase();
        view_->SetSelectionBase(oxsbBitmap);
        view_->Select(x1, y1, x2, y2, op);
        view_->SetSelectionBase(old);
    }
}

void TOrnelProc::SelectAll() {
    // −1 in the first corner is the marker QueryTarget reads as "no selection".
    selX1_ = selY1_ = selX2_ = selY2_ = -1;
    if (view_ && view_->HasSelections()) view_->DeSelect();
}

bool TOrnelProc::Target::RectOnly() const {
    // A polygon list that forms a rectangle is treated like no polygons at all, so such selections
    // are processed in place rather than through a copy.
    return polygons.empty() || _IsRectangle(polygons.data(), int(polygons.size()));
}

TOrnelProc::Target TOrnelProc::QueryTarget() {
    Target t;
    int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    // When the view handles selections, its state alone decides; the stored rectangle is ignored
    // even if Select set it.
    if (view_ && view_->HasSelections()) {
        if (view_->Selected()) {
            x1 = view_->SelX1();
            y1 = view_->SelY1();
            x2 = view_->SelX2();
            y2 = view_->SelY2();
            t.polygons = view_->PolySelArray();
            t.mask = view_->SelectionMask();
        }
    } else {
        x1 = selX1_;
        y1 = selY1_;
        x2 = selX2_;
        y2 = selY2_;
    }
    // Without a target both sizes are 0, so any clipped rectangle comes out empty.
    const int w = target_ ? target_->Width() : 0, h = target_ ? target_->Height() : 0;
    // Only the first x is tested, because −1 there marks no selection. Example: a 100 × 80 image
    // with stored corners (120, 50) and (30, −10) is ordered to (30, −10)–(120, 50) and clipped to
    // (30, 0)–(100, 50).
    if (x1 >= 0) {
        // A stored rectangle may come in any corner order and reach outside
        // the image: order it and clip it on all four sides.
        OrdCor(x1, y1, x2, y2);
        t.x1 = std::clamp(x1, 0, w);
        t.y1 = std::clamp(y1, 0, h);
        t.x2 = std::clamp(x2, 0, w);
        t.y2 = std::clamp(y2, 0, h);
        t.selected = true;
    } else {
        // Without a selection the target is the whole image, with no polygons and `selected`
        // false; callers such as ClearSel therefore act on everything.
        t.x1 = t.y1 = 0;
        t.x2 = w;
        t.y2 = h;
        t.polygons.clear();
        t.selected = false;
    }
    return t;
}

// Each getter builds a whole Target, so reading all four values runs four separate queries.
int TOrnelProc::SelX1() { return QueryTarget().x1; }
int TOrnelProc::SelY1() { return QueryTarget().y1; }
int TOrnelProc::SelX2() { return QueryTarget().x2; }
int TOrnelProc::SelY2() { return QueryTarget().y2; }

// ---- operation frame ------------------------------------------------------------

bool TOrnelProc::ApplyRoutine(const TRoutine& routine, bool allow1bit) {
    // Default frame: rectangle in place, polygons through a copy, and only supported formats get
    // an undo point.
    return ApplyFrame(routine, allow1bit, false, suRectOrPolygons);
}

bool TOrnelProc::ApplyFrame(const TRoutine& routine, bool allow1bit, bool undoAnyFormat, TSelectionUse use) {
    if (!target_) return false;
    const TPixelFormat pf = target_->PixelFormat();
    // 24-bit is always accepted; 1-bit only when the caller asks for it.
    const bool supported = pf == pf24bit || (allow1bit && pf == pf1bit);
    // `undoAnyFormat` lets an unsupported format still reach the undo save below before it is
    // refused.
    if (!supported && !undoAnyFormat) return false;
    // Every call saves the undo point, whatever its parameters do.
    if (autoUndo_) SaveUndo();
    // An empty target is refused only after the undo point was saved.
    if (!supported || target_->Empty()) return false;
    Target t = QueryTarget();
    // An empty selection selects nothing (it is not the whole image).
    if (t.Empty()) return false;
    // With suRectOrPolygons, polygons that form a rectangle count as none; the other uses send any
    // non-empty polygon list through the copy.
    const bool polygons = use == suRectOrPolygons ? !t.RectOnly() : !t.polygons.empty();
    // suPolygonsOrWhole widens a plain rectangle selection to the whole image; suPolygons keeps
    // the rectangle.
    if (!polygons && use == suPolygonsOrWhole) {
        t.x1 = t.y1 = 0;
        t.x2 = target_->Width();
        t.y2 = target_->Height();
    }
    if (!polygons) {
        // Rectangle case: the routine works on the target itself, limited to the half-open
        // rectangle.
        routine(*target_, t.x1, t.y1, t.x2, t.y2);
    } else {
        // Polygon case: the bounding rectangle is copied out and the routine runs on the copy in
        // its own coordinates (0, 0)–(width, height); the result is written back through the
        // polygons at the rectangle's origin, so pixels outside them keep their values.
        TBitmap tmp;
        _CopyBitmapRect(*target_, tmp, t.x1, t.y1, t.x2, t.y2);
        routine(tmp, 0, 0, tmp.Width(), tmp.Height());
        _CopyPolygonBitmap(*target_, tmp, t.x1, t.y1, t.polygons.data(), int(t.polygons.size()));
    }
    // A repaint is requested only when the routine actually ran.
    Update();
    return true;
}

// A view gets both its own refresh and the image-change notice; a bare bitmap gets only its change
// notification.
void TOrnelProc::Update() {
    if (view_) {
        view_->Update();
        view_->ImageChange();
    } else if (target_) {
        target_->Changed();
    }
}

// Each record clears the shared abort flag and points at it, so it must not outlive the component,
// and a new operation cancels any earlier abort request.
TProgressRec TOrnelProc::MakeProgress() {
    TProgressRec rec;
    rec.OnProgress = OnProgress;
    rec.Sender = this;
    abort_ = false;
    rec.Aborting = &abort_;
    return rec;
}

// ---- colour operations ------------------------------------------------------------------------

void TOrnelProc::Contrast(int value) {
    // Refused only when both sides are at most 1, so a 1 × 5 image is still processed. The format
    // check comes before ApplyRoutine, so a refused call saves no undo point.
    if (!target_ || target_->PixelFormat() != pf24bit || (target_->Width() <= 1 && target_->Height() <= 1)) return;
    // The means come from the whole image, whatever the selection.
    int r = 128, g = 128, b = 128;
    _GetMediaContrastRGB(*target_, r, g, b);
    // Captures are by reference; this is sound because ApplyFrame calls the routine before
    // returning.
    ApplyRoutine([&](TBitmap& bmp, int x1, int y1, int x2, int y2) {
        _ContrastRGB(bmp, value, r, g, b, x1, y1, x2, y2, OnProgress, this);
    });
}

void TOrnelProc::IntensityRGBall(int r, int g, int b) {
    ApplyRoutine([&](TBitmap& bmp, int x1, int y1, int x2, int y2) {
        _IntensityRGBall(bmp, r, g, b, x1, y1, x2, y2, OnProgress, this);
    });
}

void TOrnelProc::HSVvar(int oHue, int oSat, int oVal) {
    ApplyRoutine([&](TBitmap& bmp, int x1, int y1, int x2, int y2) {
        _HSVvar(bmp, oHue, oSat, oVal, x1, y1, x2, y2, OnProgress, this);
    });
}

void TOrnelProc::HSLvar(double oHue, double oSat, double oLum) {
    ApplyRoutine([&](TBitmap& bmp, int x1, int y1, int x2, int y2) {
        _HSLvar(bmp, oHue, oSat, oLum, x1, y1, x2, y2, OnProgress, this);
    });
}

void TOrnelProc::ConvertToGray() {
    ApplyRoutine(
        [&](TBitmap& bmp, int x1, int y1, int x2, int y2) { _ConvertToGray(bmp, x1, y1, x2, y2, OnProgress, this); });
}

void TOrnelProc::Negative() {
    // The extra `true` admits 1-bit images, unlike the other colour operations.
    ApplyRoutine(
        [&](TBitmap& bmp, int x1, int y1, int x2, int y2) { _Negative(bmp, x1, y1, x2, y2, OnProgress, this); }, true);
}

void TOrnelProc::Threshold(TRGB downLimit, TRGB upLimit, TRGB downVal, TRGB upVal) {
    ApplyRoutine([&](TBitmap& bmp, int x1, int y1, int x2, int y2) {
        _Threshold(bmp, downLimit, upLimit, downVal, upVal, x1, y1, x2, y2, OnProgress, this);
    });
}

void TOrnelProc::CastColorRange(TRGB beginColor, TRGB endColor, TRGB castColor) {
    ApplyRoutine([&](TBitmap& bmp, int x1, int y1, int x2, int y2) {
        _CastColorRange(bmp, beginColor, endColor, castColor, x1, y1, x2, y2, OnProgress, this);
    });
}

void TOrnelProc::Merge(const TBitmap& bitmap, int percentage) {
    // An empty source is refused before any undo point is saved.
    if (bitmap.Empty()) return;
    ApplyRoutine([&](TBitmap& bmp, int x1, int y1, int x2, int y2) {
        _Merge(bmp, bitmap, percentage, x1, y1, x2, y2, OnProgress, this);
    });
}

void TOrnelProc::HistAutoEqualize() {
    ApplyRoutine([&](TBitmap& bmp, int x1, int y1, int x2, int y2) {
        _HistAutoEqualize(bmp, x1, y1, x2, y2, OnProgress, this);
    });
}

void TOrnelProc::HistEqualize(TRGB loColor, TRGB hiColor) {
    ApplyRoutine([&](TBitmap& bmp, int x1, int y1, int x2, int y2) {
        _HistEqualize(bmp, loColor, hiColor, x1, y1, x2, y2, OnProgress, this);
    });
}

// Reads the clipped selection rectangle only; polygons and mask are ignored, and nothing is saved
// or repainted.
bool TOrnelProc::GetHistogram(std::array<THistogramItem, 256>& hist) {
    if (!target_ || target_->PixelFormat() != pf24bit || target_->Empty()) return false;
    const Target t = QueryTarget();
    _GetHistogram(*target_, hist, t.x1, t.y1, t.x2, t.y2);
    return true;
}

// A 1-bit image reports 2 without scanning its pixels; formats other than 1- and 24-bit report 0.
int TOrnelProc::CalcImageNumColors() {
    if (!target_ || target_->Empty()) return 0;
    if (target_->PixelFormat() == pf1bit) return 2;
    if (target_->PixelFormat() != pf24bit) return 0;
    const Target t = QueryTarget();
    return _GetImageNumColors(*target_, t.x1, t.y1, t.x2, t.y2);
}

// Works on the whole image, not the selection; if the routine reports failure, the new bitmap is
// discarded and null returned.
std::unique_ptr<TBitmap> TOrnelProc::GetRGBChannel(int channel) {
    if (!target_ || target_->PixelFormat() != pf24bit || target_->Empty()) return nullptr;
    auto b = std::make_unique<TBitmap>();
    if (!_GetRGBChannel(*target_, *b, channel, OnProgress, this)) return nullptr;
    return b;
}

std::unique_ptr<TBitmap> TOrnelProc::GetHSVChannel(int channel) {
    if (!target_ || target_->PixelFormat() != pf24bit || target_->Empty()) return nullptr;
    auto b = std::make_unique<TBitmap>();
    if (!_GetHSVChannel(*target_, *b, channel, OnProgress, this)) return nullptr;
    return b;
}

// When the guard fails the three output bitmaps are left untouched.
void TOrnelProc::GetRGBChannelAll(TBitmap& r, TBitmap& g, TBitmap& b) {
    if (target_ && target_->PixelFormat() == pf24bit && !target_->Empty())
        _GetRGBChannelAll(*target_, r, g, b, OnProgress, this);
}

void TOrnelProc::GetHSVChannelAll(TBitmap& h, TBitmap& s, TBitmap& v) {
    if (target_ && target_->PixelFormat() == pf24bit && !target_->Empty())
        _GetHSVChannelAll(*target_, h, s, v, OnProgress, this);
}

// ---- geometry ----------------------------------------------------------------------------

void TOrnelProc::Flip(int dir) {
    // Whole image, no selection; only 24- and 1-bit images are handled.
    if (!target_ || target_->Empty()) return;
    if (target_->PixelFormat() != pf24bit && target_->PixelFormat() != pf1bit) return;
    if (autoUndo_) SaveUndo();
    // Any value other than fdVertical flips horizontally.
    _Flip(*target_, dir == fdVertical ? fdVertical : fdHorizontal);
    Update();
}

// The 24-bit path gets the background colour itself; the 1-bit path reduces it to one bit.
void TOrnelProc::Rotate(int angle, bool antialias) {
    if (!target_ || target_->Empty()) return;
    if (target_->PixelFormat() != pf24bit && target_->PixelFormat() != pf1bit) return;
    if (autoUndo_) SaveUndo();
    if (target_->PixelFormat() == pf24bit) {
        _RotateRGB(*target_, angle, antialias, GetBackground(), OnProgress, this);
    } else {
        TProgressRec rec = MakeProgress();
        // Any non-zero RGB bit selects the set value: black gives false and every other colour
        // gives true.
        _rotate1bit(*target_, (ColorToRGB(GetBackground()) & 0xFFFFFF) != 0, rec, angle);
    }
    Update();
}

// Any pixel format is accepted here; only non-positive sizes are refused.
void TOrnelProc::ImageResize(int newWidth, int newHeight) {
    if (!target_ || target_->Empty() || newWidth <= 0 || newHeight <= 0) return;
    if (autoUndo_) SaveUndo();
    _ImageResize(*target_, newWidth, newHeight, GetBackground());
    Update();
}

void TOrnelProc::Resample(int newWidth, int newHeight, int filter) {
    if (!target_ || target_->Empty()) return;
    // The undo copy is refreshed even when the sizes leave nothing to do.
    if (autoUndo_) SaveUndo();
    // If OXResampleSize refuses the sizes, the only change left behind is the refreshed undo copy.
    if (!OXResampleSize(target_->Width(), target_->Height(), newWidth, newHeight)) return;
    // A 1-bit image stays 1-bit; every other format becomes 24-bit.
    TBitmap out(newWidth, newHeight, target_->PixelFormat() == pf1bit ? pf1bit : pf24bit);
    // The filtered path needs both a real filter and a 24-bit source; everything else is stretched
    // unfiltered.
    if (filter != rfNone && target_->PixelFormat() == pf24bit)
        _Resample(*target_, out, TResampleFilter(filter), OnProgress, this);
    else
        _OXBmpStretch(*target_, out);
    // The output replaces the target only after it is complete, so the source is read intact
    // during the stretch.
    target_->Assign(std::move(out));
    Update();
}

// ---- convolution, morphology and effects ------------------------------------------------

void TOrnelProc::ApplyFilter(const TGraphFilter& filter) {
    ApplyRoutine([&](TBitmap& bmp, int x1, int y1, int x2, int y2) {
        // A fresh progress record per run means an abort left over from an earlier operation does
        // not stop this one.
        TProgressRec rec = MakeProgress();
        _ApplyFilter(bmp, filter, x1, y1, x2, y2, rec);
    });
}

void TOrnelProc::ApplyFilterPreset(TOXFilterPresets preset) {
    // Values outside the preset range are ignored before the table is indexed, and no undo point
    // is saved.
    if (preset < fpNone || preset > LowPass2) return;
    ApplyFilter(OXFiltPres[std::size_t(preset)]);
}

void TOrnelProc::Maximum(int size) {
    // The four morphology operations share one routine and differ only in the mode number passed.
    // `undoAnyFormat` is true, so images of any format get an undo point even though only 24-bit
    // is processed.
    ApplyFrame([&](TBitmap& bmp, int x1, int y1, int x2,
                   int y2) { _MorphFilter(bmp, size, 0, x1, y1, x2, y2, OnProgress, this); },
               false, true, suRectOrPolygons);
}

void TOrnelProc::Minimum(int size) {
    ApplyFrame([&](TBitmap& bmp, int x1, int y1, int x2,
                   int y2) { _MorphFilter(bmp, size, 1, x1, y1, x2, y2, OnProgress, this); },
               false, true, suRectOrPolygons);
}

void TOrnelProc::Opening(int size) {
    ApplyFrame([&](TBitmap& bmp, int x1, int y1, int x2,
                   int y2) { _MorphFilter(bmp, size, 2, x1, y1, x2, y2, OnProgress, this); },
               false, true, suRectOrPolygons);
}

void TOrnelProc::Closing(int size) {
    ApplyFrame([&](TBitmap& bmp, int x1, int y1, int x2,
                   int y2) { _MorphFilter(bmp, size, 3, x1, y1, x2, y2, OnProgress, this); },
               false, true, suRectOrPolygons);
}

// With suPolygons the light position is handed on unchanged, so for a polygon selection it is read
// in the copy's coordinates.
void TOrnelProc::BumpMapping(int lightX, int lightY, int lightWidth, int lightHeight, int mix, TRGB lightColor) {
    ApplyFrame(
        [&](TBitmap& bmp, int x1, int y1, int x2, int y2) {
            TProgressRec rec = MakeProgress();
            _BumpMapping(bmp, x1, y1, x2, y2, lightX, lightY, lightWidth, lightHeight, mix, lightColor, rec);
        },
        false, false, suPolygons);
}

// The rectangle arguments are ignored: the routine always gets the whole bitmap it is handed,
// either the target or the polygon copy.
void TOrnelProc::Lens(int x, int y, int width, int height, double refraction) {
    ApplyFrame(
        [&](TBitmap& bmp, int, int, int, int) {
            TProgressRec rec = MakeProgress();
            _lens(bmp, x, y, width, height, refraction, rec);
        },
        false, false, suPolygonsOrWhole);
}

void TOrnelProc::Wave(int amplitude, int waveLength, int phase, bool reflective) {
    ApplyFrame(
        [&](TBitmap& bmp, int, int, int, int) {
            TProgressRec rec = MakeProgress();
            _wave(bmp, amplitude, waveLength, phase, reflective, rec);
        },
        false, false, suPolygonsOrWhole);
}

// ---- Fourier transform ----------------------------------------------------------------

std::unique_ptr<TOXFtImage> TOrnelProc::FTCreateImage(TOXFtImageType imageType, int width, int height) {
    // No undo point and no selection; only a non-empty 24-bit target is transformed.
    if (!target_ || target_->PixelFormat() != pf24bit || target_->Empty()) return nullptr;
    const TBitmap* source = target_;
    TBitmap stretched;
    // If either size is non-negative, the target is stretched first; both negative use it as it
    // is.
    if (width >= 0 || height >= 0) {
        if (!OXResampleSize(target_->Width(), target_->Height(), width, height)) return nullptr;
        // The product is formed in 64 bits so large sizes are compared against the pixel limit
        // without overflowing.
        if (std::int64_t(width) * height > OXGetMaxPixels()) return nullptr;
        stretched.Allocate(width, height, pf24bit);
        _OXBmpStretch(*target_, stretched);
        // `source` points at the local copy, which stays alive until BuildFT has returned.
        source = &stretched;
    }
    auto ft = std::make_unique<TOXFtImage>();
    // Only the progress event is passed on; the component's abort flag does not reach the
    // transform.
    ft->OnProgress = OnProgress;
    ft->BuildFT(*source, imageType);
    return ft;
}

void TOrnelProc::FTConvertFrom(const TOXFtImage& ft) {
    if (!target_) return;
    // No format check and no undo point: the target is overwritten by whatever the transform
    // object writes.
    ft.BuildBitmap(*target_);
    Update();
}

void TOrnelProc::FTDisplayFrom(const TOXFtImage& ft) {
    if (!target_) return;
    ft.GetFTImage(*target_);
    Update();
}

// ---- colour reduction ------------------------------------------------------------------

void TOrnelProc::ConvertTo(int ncolors) {
    std::vector<TRGB> palette;
    // The palette is built and then dropped; only the image change remains.
    ConvertToPalette(ncolors, palette);
}

void TOrnelProc::ConvertToPalette(int ncolors, std::vector<TRGB>& palette) {
    // Fewer than one colour is refused before any undo point is saved.
    if (!target_ || target_->PixelFormat() != pf24bit || target_->Empty() || ncolors < 1) return;
    if (autoUndo_) SaveUndo();
    // Requests above 256 are capped: 1000 gives a 256-entry palette and 3 gives 3. A request of 1
    // or 2 goes to 1-bit dithering.
    if (ncolors > 2) {
        palette.assign(std::size_t(std::min(ncolors, 256)), TRGB{});
        _ConvertTo(*target_, int(palette.size()), palette.data(), OnProgress, this);
    } else {
        TProgressRec rec = MakeProgress();
        _ConvertToBWOrdered(*target_, rec);
        // The returned palette has exactly two entries, even when one colour was requested.
        palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    }
    Update();
}

void TOrnelProc::CalcImagePalette(std::vector<TRGB>& palette, int maxColors) {
    if (!target_ || target_->PixelFormat() != pf24bit || target_->Empty() || maxColors < 1) return;
    palette.assign(std::size_t(std::min(maxColors, 256)), TRGB{});
    // The quantizer is built only so it fills the palette entries; the image is not modified and
    // `q` is never used afterwards.
    TOXQuantizer q(*target_, palette.data(), int(palette.size()));
}

void TOrnelProc::ConvertToBWOrdered() {
    if (!target_ || target_->PixelFormat() != pf24bit || target_->Empty()) return;
    if (autoUndo_) SaveUndo();
    TProgressRec rec = MakeProgress();
    _ConvertToBWOrdered(*target_, rec);
    Update();
}

void TOrnelProc::ConvertToBWThreshold(int threshold) {
    if (!target_ || target_->PixelFormat() != pf24bit || target_->Empty()) return;
    if (autoUndo_) SaveUndo();
    TProgressRec rec = MakeProgress();
    _ConvertToBWThreshold(*target_, threshold, rec);
    Update();
}

void TOrnelProc::ConvertTo24Bit() {
    // Only a 1-bit target is converted; the result is built apart and then replaces it.
    if (!target_ || target_->PixelFormat() != pf1bit || target_->Empty()) return;
    if (autoUndo_) SaveUndo();
    TProgressRec rec = MakeProgress();
    TBitmap out;
    _Conv1to24(*target_, out, rec);
    target_->Assign(std::move(out));
    Update();
}

// ---- fills and clipboard ----------------------------------------------------------

void TOrnelProc::FillTarget(const Target& t, TColor color) {
    TCanvas& c = target_->Canvas();
    // Brush and pen are saved and restored, so canvas settings made by other code survive the
    // fill.
    const TBrush oldBrush = c.Brush;
    const TPen oldPen = c.Pen;
    c.Brush.Color = color;
    c.Brush.Style = bsSolid;
    // A clear pen stops polygons from getting an outline in the old pen colour.
    c.Pen.Style = psClear;
    if (t.RectOnly()) {
        c.FillRect(Rect(t.x1, t.y1, t.x2, t.y2));
    } else {
        // Each polygon in the list is filled on its own.
        OXForEachPolygon(t.polygons.data(), int(t.polygons.size()),
                         [&](const TPoint* p, int n) { c.Polygon(std::vector<TPoint>(p, p + n)); });
    }
    c.Brush = oldBrush;
    c.Pen = oldPen;
}

void TOrnelProc::CopyToClipboard() {
    if (!target_ || target_->Empty()) return;
    const auto dib = _CopyBitmaptoDIB(*target_, 0, 0, 0, 0);
    // An empty DIB leaves the clipboard untouched.
    if (!dib.empty()) Clipboard().SetDIB(dib);
}

void TOrnelProc::SelCopyToClip() {
    if (!target_ || target_->Empty()) return;
    const Target t = QueryTarget();
    // Without a selection the whole image is copied.
    if (!t.selected) {
        CopyToClipboard();
        return;
    }
    if (t.Empty()) return;
    // A rectangle-only selection, or one without a usable mask, copies just the clipped rectangle.
    if (t.RectOnly() || !t.mask || t.mask->BoxEmpty()) {
        const auto dib = _CopyBitmaptoDIB(*target_, t.x1, t.y1, t.x2, t.y2);
        if (!dib.empty()) Clipboard().SetDIB(dib);
        return;
    }
    const TOXMask& m = *t.mask;
    // The mask bounds are inclusive: X1 = 10 and X2 = 19 give a box 10 pixels wide.
    TBitmap box(m.X2 - m.X1 + 1, m.Y2 - m.Y1 + 1, target_->PixelFormat());
    m.CopyBitmap(box, *target_, true);
    const auto dib = _CopyBitmaptoDIB(box, 0, 0, 0, 0);
    if (!dib.empty()) Clipboard().SetDIB(dib);
}

void TOrnelProc::SelCutToClip() {
    if (!target_ || target_->Empty()) return;
    const Target t = QueryTarget();
    // Cutting needs a real, non-empty selection; the undo point is saved before the copy, and the
    // cut area is filled with the background.
    if (!t.selected || t.Empty()) return;
    if (autoUndo_) SaveUndo();
    SelCopyToClip();
    FillTarget(t, GetBackground());
    Update();
}

void TOrnelProc::Clear() {
    if (!target_ || target_->Empty()) return;
    if (autoUndo_) SaveUndo();
    // A default Target starts at (0, 0) with no polygons, so RectOnly holds and the whole image
    // gets one rectangle fill.
    Target all;
    all.x2 = target_->Width();
    all.y2 = target_->Height();
    FillTarget(all, GetBackground());
    Update();
}

void TOrnelProc::ClearSel() {
    if (!target_ || target_->Empty()) return;
    const Target t = QueryTarget();
    // `selected` is not checked here, so without a selection the whole image is cleared.
    if (t.Empty()) return;
    if (autoUndo_) SaveUndo();
    FillTarget(t, GetBackground());
    Update();
}

void TOrnelProc::CropSel() {
    if (!target_ || target_->Empty()) return;
    const Target t = QueryTarget();
    if (!t.selected || t.Empty()) return;
    if (autoUndo_) SaveUndo();
    TBitmap cropped;
    // The polygons decide which pixels of the rectangle are kept in the cropped bitmap.
    _CopyBitmapPoly(*target_, cropped, t.x1, t.y1, t.x2, t.y2, t.polygons.data(), int(t.polygons.size()));
    target_->Assign(std::move(cropped));
    // The old selection no longer fits the cropped image, so both the view's selection and the
    // stored one are cleared.
    if (view_ && view_->HasSelections()) view_->DeSelect();
    selX1_ = selY1_ = selX2_ = selY2_ = -1;
    Update();
}

namespace {
bool ClipboardBitmap(TBitmap& out) {
    std::vector<std::uint8_t> dib;
    if (!Clipboard().GetDIB(dib)) return false;
    // False both when the clipboard holds no DIB and when the conversion reports failure.
    return _CopyDIB2Bitmap(dib.data(), dib.size(), out) != 0;
}
}  // namespace

bool TOrnelProc::PasteFromClipboard() {
    // Unlike the other paste functions, this one also works on an empty target: the pasted image
    // replaces it in size and format.
    if (!target_) return false;
    TBitmap pasted;
    if (!ClipboardBitmap(pasted)) return false;
    if (autoUndo_) SaveUndo();
    target_->Assign(std::move(pasted));
    Update();
    return true;
}

bool TOrnelProc::PointPasteFromClip(int x, int y) {
    if (!target_ || target_->Empty()) return false;
    TBitmap pasted;
    if (!ClipboardBitmap(pasted)) return false;
    if (autoUndo_) SaveUndo();
    // Coordinates are converted from screen to bitmap only when the view works in client-area
    // coordinates.
    if (view_ && view_->HasSelections() && view_->GetSelectionBase() == oxsbClientArea) {
        x = view_->XScr2Bmp(x);
        y = view_->YScr2Bmp(y);
    }
    // The pasted copy takes the target's format so its rows can be copied byte for byte.
    if (pasted.PixelFormat() != target_->PixelFormat()) pasted.SetPixelFormat(target_->PixelFormat());
    for (int row = 0; row < pasted.Height(); ++row) OXCopySpan(*target_, pasted, row, 0, pasted.Width(), x, y);
    Update();
    return true;
}

bool TOrnelProc::SelPasteFromClipStretch() {
    if (!target_) return false;
    const Target t = QueryTarget();
    // Without a selection this becomes an ordinary paste that replaces the whole image.
    if (!t.selected) return PasteFromClipboard();
    if (t.Empty()) return false;
    TBitmap pasted;
    if (!ClipboardBitmap(pasted)) return false;
    if (autoUndo_) SaveUndo();
    // The clipboard image is stretched into the selection rectangle; any polygons are ignored.
    target_->Canvas().StretchDraw(Rect(t.x1, t.y1, t.x2, t.y2), pasted);
    Update();
    return true;
}

// ---- hidden data ----------------------------------------------------------------
//
// One bit per carrier byte, in its least significant bit. The carriers are
// the first 3 × width − 2 bytes of each row, rows from the top down; bytes are
// taken least significant bit first. The stream is an 8-byte header (the
// length as 32-bit little-endian, then 4 zero bytes) followed by the data.

namespace {

class CarrierWalker {
public:
    // Carriers per row are 3 × width − 2: a width of 1 gives 1 byte per row, and a width of 0
    // gives −2, so Next fails at once.
    explicit CarrierWalker(TBitmap& b) : b_(b), perRow_(3 * b.Width() - 2) {}
    bool Next(std::uint8_t*& p) {
        if (perRow_ <= 0) return false;
        // The row advances only when the next byte is requested, so the end of the image is found
        // on the call after the last carrier.
        if (col_ == perRow_) {
            col_ = 0;
            ++row_;
        }
        if (row_ >= b_.Height()) return false;
        p = b_.ScanLine(row_) + col_++;
        return true;
    }

private:
    TBitmap& b_;
    int perRow_;
    int row_ = 0;
    int col_ = 0;
};

std::int64_t CarrierBytes(const TBitmap& b) {
    const std::int64_t perRow = 3 * std::int64_t(b.Width()) - 2;
    // Each carrier holds one bit: a 100 × 50 image gives 298 × 50 = 14900 bits, which is 1862
    // bytes.
    return perRow > 0 ? perRow * b.Height() / 8 : 0;
}

}  // namespace

int TOrnelProc::GetHiddenDataSpace() {
    if (!target_ || target_->PixelFormat() != pf24bit) return 0;
    // What the carrier bytes really hold, less the header.
    return int(std::clamp<std::int64_t>(CarrierBytes(*target_) - 8, 0, INT32_MAX));
}

int TOrnelProc::WriteHiddenData(const void* data, int len) {
    if (!target_ || target_->PixelFormat() != pf24bit || len < 0) return -1;
    // The size checks come before SaveUndo, so a refused write leaves the undo point as it was.
    if (len > GetHiddenDataSpace()) return -1;
    if (autoUndo_) SaveUndo();
    std::vector<std::uint8_t> stream(8 + std::size_t(len), 0);
    const std::uint32_t ulen = std::uint32_t(len);
    // The length is written little-endian: 300 (0x12C) gives 2C 01 00 00, followed by four zero
    // bytes.
    for (int i = 0; i < 4; ++i) stream[i] = std::uint8_t(ulen >> (8 * i));
    if (len > 0) std::memcpy(stream.data() + 8, data, std::size_t(len));
    CarrierWalker w(*target_);
    for (std::uint8_t byte : stream) {
        for (int bit = 0; bit < 8; ++bit) {
            std::uint8_t* p;
            // The space check above means the walker does not run out while writing.
            if (!w.Next(p)) break;
            const bool one = (byte >> bit) & 1;
            // Each carrier changes by at most one: an even byte gains 1 to become odd, and an odd
            // byte gains 1 to become even, except 255, which drops to 254 (7 → 8, 255 → 254).
            if (one && !(*p & 1))
                ++*p;
            else if (!one && (*p & 1))
                *p = *p == 255 ? 254 : std::uint8_t(*p + 1);
        }
    }
    Update();
    return len;
}

int TOrnelProc::ReadHiddenData(void* buffer, int maxLen) {
    if (!target_ || target_->PixelFormat() != pf24bit) return 0;
    CarrierWalker w(*target_);
    // Bits are read least significant first, mirroring the order used when writing.
    auto readByte = [&](std::uint8_t& out) {
        out = 0;
        for (int bit = 0; bit < 8; ++bit) {
            std::uint8_t* p;
            if (!w.Next(p)) return false;
            out |= std::uint8_t((*p & 1) << bit);
        }
        return true;
    };
    std::uint8_t header[8];
    for (auto& h : header)
        if (!readByte(h)) return 0;
    const std::int64_t len = std::int64_t(header[0]) | (std::int64_t(header[1]) << 8) |
                             (std::int64_t(header[2]) << 16) | (std::int64_t(header[3]) << 24);
    // A header that cannot be ours (padding not zero, a length the image
    // cannot carry) means the image holds no hidden data.
    if (header[4] | header[5] | header[6] | header[7]) return 0;
    // A length beyond what the image can carry marks an image without hidden data; a stored length
    // of 0 also returns 0.
    if (len > GetHiddenDataSpace()) return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    // The copy is capped by maxLen, and by 0 for a null buffer or a negative maxLen: a header
    // length of 500 with maxLen 100 reads 100 bytes.
    const std::int64_t n = std::min<std::int64_t>(len, buffer ? std::max(maxLen, 0) : 0);
    for (std::int64_t i = 0; i < n; ++i)
        if (!readByte(out[i])) break;
    // The full header length is returned even when fewer bytes were copied, so a call with a null
    // buffer tells the caller how much space to allocate.
    return int(len);
}

int TOrnelProc::WriteHiddenText(const std::string& text) {
    // Text longer than INT32_MAX is cut to that length; the space check in WriteHiddenData then
    // refuses anything that does not fit.
    return WriteHiddenData(text.data(), int(std::min<std::size_t>(text.size(), INT32_MAX)));
}

std::string TOrnelProc::ReadHiddenText() {
    // Two passes: the first reads only the header to get the length, and the second walks the
    // carriers again from the start to fill the string.
    const int len = ReadHiddenData(nullptr, 0);
    std::string s(std::size_t(std::max(len, 0)), '\0');
    if (len > 0) ReadHiddenData(s.data(), len);
    return s;
}

}  // namespace ornel
