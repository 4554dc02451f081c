// Windows metafiles and enhanced metafiles: known to the registry by name
// and extension and recognised by content; they are imported by drawing
// (TOrnelIO::ImportMetafile), not read by a codec.
#include "codecs/metafile/metafile.h"

#include <algorithm>

#include "codecs/kit/codec.h"
#include "codecs/kit/reader.h"
#include "codecs/metafile/dc_internal.h"
#include "codecs/metafile/records_internal.h"
#include "core/oxscreen.h"

namespace ornel {

using namespace metafile;

namespace {

// Canvas that only records where drawing lands (a plain WMF's extent when
// its records set no window).
class BoundsCanvas : public TCanvas {
public:
    // any stays false until the first point arrives, so a playback that drew nothing is told apart
    // from one that drew only at the origin.
    bool any = false;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The first point sets both corners and each later point widens the box. For points (5,7) then
    // (2,9), the box becomes x 2..5 and y 7..9.
    void Add(int x, int y) {
        if (!any) {
            x1 = x2 = x;
            y1 = y2 = y;
            any = true;
            return;
        }
        x1 = std::min(x1, x);
        y1 = std::min(y1, y);
        x2 = std::max(x2, x);
        y2 = std::max(y2, y);
    }
    // Reports a surface and a clip of 2^28 in each direction, so the extent recorded here is not
    // cut short by the canvas's own size.
    int Width() const override { return 1 << 28; }
    int Height() const override { return 1 << 28; }
    void SetClipRect(const TRect&) override {}
    TRect ClipRect() const override { return Rect(-(1 << 28), -(1 << 28), 1 << 28, 1 << 28); }
    // Nothing is ever painted, so every pixel reads back as 0.
    TColor GetPixel(int, int) const override { return 0; }
    void SetPixel(int x, int y, TColor) override { Add(x, y); }
    void FillRect(const TRect& r) override {
        Add(r.Left, r.Top);
        Add(r.Right, r.Bottom);
    }
    void Line(int a, int b, int c, int d) override {
        Add(a, b);
        Add(c, d);
    }
    void Polygon(const std::vector<TPoint>& pts) override {
        for (const TPoint& p : pts) Add(p.x, p.y);
    }
    void Polyline(const std::vector<TPoint>& pts) override { Polygon(pts); }
    void PolyPolygon(const std::vector<std::vector<TPoint>>& polys, TFillRule) override {
        for (const auto& p : polys) Polygon(p);
    }
    // Bitmaps, inverted areas and text count only by their destination rectangle or anchor point.
    // The width of text is never measured.
    void StretchDraw(const TRect& r, const TBitmap&) override { FillRect(r); }
    void StretchBlt(const TRect& r, const TBitmap*, const TRect&, std::uint8_t) override { FillRect(r); }
    void TextOut(int x, int y, const std::string&, unsigned, bool, TColor) override { Add(x, y); }
    void InvertRect(const TRect& r) override { FillRect(r); }
};

bool TryWMF(const TOXProbe& p) { return OXLooksLikeWMF(p.Data, p.Length); }
bool TryEMF(const TOXProbe& p) { return OXLooksLikeEMF(p.Data, p.Length); }

}  // namespace

extern const TOXFormatDescriptor WMFFormat;
const TOXFormatDescriptor WMFFormat = {
    .FileType = ioWMF,
    .Name = "WMF",
    .FullName = "Windows Metafile",
    .RegistryExtensions = "WMF",
    .LoadExtensions = "wmf",
    .Try = TryWMF,
    .TryPrefix = 64,
};

extern const TOXFormatDescriptor EMFFormat;
const TOXFormatDescriptor EMFFormat = {
    .FileType = ioEMF,
    .Name = "EMF",
    .FullName = "Enhanced Windows Metafile",
    .RegistryExtensions = "EMF",
    .LoadExtensions = "emf",
    .Try = TryEMF,
    .TryPrefix = 64,
};

bool OXLooksLikeWMF(const std::uint8_t* d, std::size_t n) {
    // A placeable header is recognised by its leading key alone. Otherwise the first three 16-bit
    // fields must be type 1 or 2, a header of 9 words and version 0x0100 or 0x0300.
    if (n >= 4 && U32(d) == PlaceableKey) return true;
    if (n < 6) return false;
    const std::uint16_t type = U16(d), words = U16(d + 2), version = U16(d + 4);
    return (type == 1 || type == 2) && words == 9 && (version == 0x0100 || version == 0x0300);
}

bool OXLooksLikeEMF(const std::uint8_t* d, std::size_t n) {
    // Needs type 1 in the first record and the signature at offset 40, so at least 44 bytes.
    return n >= 44 && U32(d) == 1 && U32(d + 40) == EmfSignature;
}

bool OXMetafileLoad(TStream& stream, std::vector<std::uint8_t>& data, std::string& reason) {
    kit::Reader in(stream);
    const std::int64_t n = in.Left();
    // The limit is 1 << 29 bytes, which the message reports as 512 MiB.
    if (n > OXMaxMetafileBytes) {
        reason = "the metafile is larger than " + std::to_string(OXMaxMetafileBytes >> 20) + " MiB";
        return false;
    }
    // A negative remaining length becomes an empty buffer rather than a huge size.
    data.resize(std::size_t(std::max<std::int64_t>(n, 0)));
    if (!in.ReadExact(data.data(), std::int64_t(data.size()))) {
        reason = "the metafile could not be read";
        return false;
    }
    return true;
}

bool OXMetafileOpen(const std::uint8_t* d, std::size_t n, TOXMetafileInfo& info, std::string& reason) {
    info = TOXMetafileInfo{};
    // Falls back to 96 per inch when the system resolution is unset or not positive.
    const int dpiX = gSystemDPIX > 0 ? gSystemDPIX : 96, dpiY = gSystemDPIY > 0 ? gSystemDPIY : 96;
    if (OXLooksLikeEMF(d, n)) {
        info.Enhanced = true;
        // Both the data and the header record's own declared size must cover the 88 bytes whose
        // fields are read below.
        if (n < 88 || U32(d + 4) < 88) {
            reason = "the enhanced metafile header is truncated";
            return false;
        }
        bool sawEof = false;
        std::uint64_t records = 0;
        // Walks every record up to the end-of-file record only to check its framing. The callback
        // never stops the walk early.
        if (!WalkEmf(d, n, reason, [&](const Rec& r) {
                ++records;
                sawEof = r.type == emrEOF;
                return true;
            }))
            return false;
        (void)sawEof;
        const std::int64_t bl = I32(d + 8), bt = I32(d + 12), br = I32(d + 16), bb = I32(d + 20);
        const std::int64_t fl = I32(d + 24), ft = I32(d + 28), fr = I32(d + 32), fb = I32(d + 36);
        const std::int64_t devW = I32(d + 72), devH = I32(d + 76), mmW = I32(d + 80), mmH = I32(d + 84);
        if (fr > fl && fb > ft) {
            // The frame, in 0.01 mm, at the system resolution; in reference pixels for playback.
            info.Width = ((fr - fl) * dpiX + 1270) / 2540;
            info.Height = ((fb - ft) * dpiY + 1270) / 2540;
            // The scale in reference pixels per 0.01 mm is the header's device size over its size
            // in millimetres. For example, 1920 px over 508 mm gives 1920/50800. Without positive
            // values it assumes 96 per inch.
            const double kx = devW > 0 && mmW > 0 ? double(devW) / (mmW * 100.0) : 96 / 2540.0;
            const double ky = devH > 0 && mmH > 0 ? double(devH) / (mmH * 100.0) : 96 / 2540.0;
            info.FrameX = fl * kx;
            info.FrameY = ft * ky;
            info.FrameW = (fr - fl) * kx;
            info.FrameH = (fb - ft) * ky;
        } else {
            // No frame: the bounds, inclusive, in reference pixels.
            info.Width = br >= bl ? br - bl + 1 : 0;
            info.Height = bb >= bt ? bb - bt + 1 : 0;
            info.FrameX = double(bl);
            info.FrameY = double(bt);
            info.FrameW = double(std::max<std::int64_t>(1, info.Width));
            info.FrameH = double(std::max<std::int64_t>(1, info.Height));
        }
        return true;
    }
    WmfLayout w;
    if (!ParseWmfHeader(d, n, w, reason)) return false;
    // Framing first, and the window a plain file sets.
    bool haveExt = false, haveOrg = false;
    int mapMode = 8;
    double ex = 0, ey = 0, wx = 0, wy = 0;
    if (!WalkWmf(d, n, w.recordsAt, reason, [&](const Rec& r) {
            if (r.type == metaSETWINDOWEXT && r.Has(4) && !haveExt) {
                ey = I16(r.p), ex = I16(r.p + 2);
                haveExt = true;
            }
            if (r.type == metaSETWINDOWORG && r.Has(4) && !haveOrg) {
                wy = I16(r.p), wx = I16(r.p + 2);
                haveOrg = true;
            }
            if (r.type == metaSETMAPMODE && r.Has(2)) mapMode = U16(r.p);
            return true;
        }))
        return false;
    if (w.placeable) {
        if (w.inch == 0) {
            reason = "the placeable metafile header gives zero units per inch";
            return false;
        }
        const std::int64_t bw = std::abs(std::int64_t(w.right) - w.left), bh = std::abs(std::int64_t(w.bottom) - w.top);
        // Header bounds are scaled to the system resolution: width 1440 at 1440 units per inch and
        // 96 dpi gives (138240+720)/1440 = 96. The frame starts at the smaller coordinate because
        // the bounds may be given reversed.
        info.Width = (bw * dpiX + w.inch / 2) / w.inch;
        info.Height = (bh * dpiY + w.inch / 2) / w.inch;
        info.FrameX = std::min(w.left, w.right);
        info.FrameY = std::min(w.top, w.bottom);
        info.FrameW = double(std::max<std::int64_t>(bw, 1));
        info.FrameH = double(std::max<std::int64_t>(bh, 1));
        return true;
    }
    // Only modes 1, 7 and 8 let the window extent frame the picture. A zero extent falls through
    // to measuring what is drawn.
    if (haveExt && ex != 0 && ey != 0 && (mapMode == 1 || mapMode == 7 || mapMode == 8)) {
        // A negative extent runs back from the origin: origin 50 with extent -100 gives a frame
        // from -50 that is 100 wide.
        info.FrameX = ex < 0 ? wx + ex : wx;
        info.FrameY = ey < 0 ? wy + ey : wy;
        info.FrameW = std::abs(ex);
        info.FrameH = std::abs(ey);
        info.Width = std::int64_t(std::abs(ex));
        info.Height = std::int64_t(std::abs(ey));
        return true;
    }
    // No window: the extent of what the records draw, in logical units.
    BoundsCanvas bounds;
    // A default info has a 1-by-1 frame at the origin and is fitted to a 1-by-1 destination, so
    // the drawing reaches the bounds canvas in the file's logical units.
    TOXMetafileInfo unit;
    std::string ignored;
    {
        // The player lives in its own block, so it is destroyed before the bounds are read.
        // Playback errors are ignored, and whatever was drawn before them still counts.
        Player p(bounds, unit, Rect(0, 0, 1, 1));
        p.PlayWmf(d, n, w.recordsAt, w.objects, ignored);
    }
    // Nothing drawn, or a box with no width or height, leaves the size at zero, but opening still
    // succeeds.
    if (!bounds.any || bounds.x2 <= bounds.x1 || bounds.y2 <= bounds.y1) {
        info.Width = info.Height = 0;
        return true;
    }
    info.FrameX = bounds.x1;
    info.FrameY = bounds.y1;
    info.FrameW = bounds.x2 - bounds.x1;
    info.FrameH = bounds.y2 - bounds.y1;
    info.Width = bounds.x2 - bounds.x1;
    info.Height = bounds.y2 - bounds.y1;
    return true;
}

// Refuses a frame without positive width and height. For an EMF, the header's reference device
// size and millimetres are copied into the player before playback. A WMF header is parsed again,
// because only the info survives from opening.
bool OXMetafilePlay(const std::uint8_t* d, std::size_t n, const TOXMetafileInfo& info, TCanvas& canvas,
                    const TRect& dest, std::string& reason) {
    if (info.FrameW <= 0 || info.FrameH <= 0) {
        reason = "the metafile has no extent";
        return false;
    }
    Player p(canvas, info, dest);
    if (info.Enhanced) {
        if (n < 88) {
            reason = "the enhanced metafile header is truncated";
            return false;
        }
        p.refPx_[0] = I32(d + 72), p.refPx_[1] = I32(d + 76), p.refMM_[0] = I32(d + 80), p.refMM_[1] = I32(d + 84);
        return p.PlayEmf(d, n, U16(d + 56), reason);
    }
    WmfLayout w;
    if (!ParseWmfHeader(d, n, w, reason)) return false;
    return p.PlayWmf(d, n, w.recordsAt, w.objects, reason);
}

}  // namespace ornel
