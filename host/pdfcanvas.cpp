// PDF pages drawn through the canvas interface.
#include "host/pdfcanvas.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "host/bitmap.h"
#include "host/color.h"
#include "host/exceptions.h"
#include "host/glyphs.h"

namespace ornel {

namespace {

// Numbers are written with to_chars: the C library's formatting follows the
// process locale, which may write a decimal comma.
void Num(std::string& out, double v) {
    // Values within 1e-9 of zero print as 0, so tiny or negative-zero values never produce "-0".
    if (std::fabs(v) < 1e-9) v = 0;
    char buf[32];
    // Fixed notation with four decimals; the trailing zeros are trimmed afterwards, so 1.5000
    // becomes "1.5" and 2.0000 becomes "2".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    std::string s(buf, r.ptr);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // Each number ends with a space, which serves as the separator before the next operand or
    // operator.
    out += s;
    out += ' ';
}

void Int(std::string& out, long long v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// "x y w h re": a rectangle path in device pixels.
void RectPath(std::string& out, const TRect& r) {
    Int(out, r.Left);
    out += ' ';
    Int(out, r.Top);
    out += ' ';
    Int(out, r.Width());
    out += ' ';
    Int(out, r.Height());
    out += " re";
}

std::vector<std::uint8_t> Deflate(const std::uint8_t* data, std::size_t size) {
    // compressBound gives the worst-case output size, so a single compress2 call is enough.
    uLongf len = compressBound(uLong(size));
    std::vector<std::uint8_t> out(len);
    // Any zlib failure is reported as out of memory.
    if (compress2(out.data(), &len, data, uLong(size), 6) != Z_OK) throw EOutOfMemory("cannot compress a PDF stream");
    out.resize(len);
    return out;
}

void AppendRGB(std::string& out, TColor c) {
    // After ColorToRGB, red is in the low byte and blue in the third byte; each is written as 0 to
    // 1.
    c = ColorToRGB(c);
    Num(out, (c & 0xFF) / 255.0);
    Num(out, ((c >> 8) & 0xFF) / 255.0);
    Num(out, ((c >> 16) & 0xFF) / 255.0);
}

// Writes three hex bytes per entry, and entries past the palette's end are written as black. For
// example, 16 entries make 96 hex digits.
std::string HexPalette(const std::vector<TRGBQuad>& pal, int count) {
    static const char* hex = "0123456789ABCDEF";
    std::string s = "<";
    for (int i = 0; i < count; ++i) {
        const TRGBQuad q = i < int(pal.size()) ? pal[std::size_t(i)] : TRGBQuad{};
        for (std::uint8_t v : {q.rgbRed, q.rgbGreen, q.rgbBlue}) {
            s += hex[v >> 4];
            s += hex[v & 15];
        }
    }
    return s + ">";
}

// A text string as UTF-16BE with its byte-order mark, in hex, so any title
// survives whatever characters it holds.
std::string PdfText(const std::string& utf8) {
    static const char* hex = "0123456789ABCDEF";
    std::string s = "<FEFF";
    auto put = [&](unsigned u) {
        for (int sh = 12; sh >= 0; sh -= 4) s += hex[(u >> sh) & 15];
    };
    for (char32_t cp : OXDecodeUTF8(utf8)) {
        // Out-of-range values and lone surrogate code points become U+FFFD, since neither can be
        // encoded in UTF-16.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) cp = 0xFFFD;
        // Astral code points are split into a surrogate pair. For example, U+1F600 minus 0x10000
        // is 0xF600, which gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + unsigned(cp >> 10));
            put(0xDC00 + unsigned(cp & 0x3FF));
        } else {
            put(unsigned(cp));
        }
    }
    return s + ">";
}

}  // namespace

TPdfCanvas::TPdfCanvas(double pageWidth, double pageHeight, int dpiX, int dpiY) {
    const double w = pageWidth * dpiX, h = pageHeight * dpiY;
    // The negated comparisons also reject NaN sizes. The 2^30 cap keeps the pixel size within int
    // range.
    if (!(pageWidth > 0) || !(pageHeight > 0) || dpiX <= 0 || dpiY <= 0 || !std::isfinite(w) || !std::isfinite(h) ||
        w < 1 || h < 1 || w > double(1 << 30) || h > double(1 << 30))
        throw EOrnelError("a PDF page needs a positive size and resolution");
    DpiX = dpiX;
    DpiY = dpiY;
    pageW_ = pageWidth * 72.0;
    pageH_ = pageHeight * 72.0;
    width_ = int(std::lround(w));
    height_ = int(std::lround(h));
    clip_ = Rect(0, 0, width_, height_);
    // A canvas always starts with one page.
    NewPage();
}

// Opens a page whose content begins with the device-to-points matrix [72/dpiX 0 0 −72/dpiY 0
// pageH], then resets the clip. At 300 dpi, pixel (0, 3300) maps to (0, 792 − 792) = (0, 0), the
// bottom-left corner.
void TPdfCanvas::NewPage() {
    pages_.emplace_back();
    // From here on the page is addressed in device pixels, y downwards.
    std::string& c = Current().content;
    Num(c, 72.0 / DpiX);
    c += "0 0 ";
    Num(c, -72.0 / DpiY);
    c += "0 ";
    Num(c, pageH_);
    c += "cm\n";
    clip_ = Rect(0, 0, width_, height_);
}

// Normalises reversed edges and clamps them to the page. A rectangle lying entirely off the page
// collapses to zero size.
void TPdfCanvas::SetClipRect(const TRect& r) {
    clip_.Left = std::max(0, std::min(r.Left, r.Right));
    clip_.Top = std::max(0, std::min(r.Top, r.Bottom));
    clip_.Right = std::min(width_, std::max(r.Left, r.Right));
    clip_.Bottom = std::min(height_, std::max(r.Top, r.Bottom));
    if (clip_.Right < clip_.Left) clip_.Right = clip_.Left;
    if (clip_.Bottom < clip_.Top) clip_.Bottom = clip_.Top;
}

// A vector page keeps no pixels, so reading one always gives 0.
TColor TPdfCanvas::GetPixel(int, int) const { return 0; }

// Each drawing call brackets its output with Begin and End. The q…Q pair confines the clip,
// colours, line width and blend mode to that call.
void TPdfCanvas::Begin() {
    std::string& c = Current().content;
    c += "q ";
    RectPath(c, clip_);
    c += " W n\n";
}

void TPdfCanvas::End() { Current().content += "Q\n"; }

void TPdfCanvas::SetFillColor(TColor col) {
    AppendRGB(Current().content, col);
    Current().content += "rg\n";
}

void TPdfCanvas::SetStrokeColor(TColor col) {
    AppendRGB(Current().content, col);
    Current().content += "RG\n";
}

// A single pixel becomes a filled 1×1 square in its own saved state.
void TPdfCanvas::SetPixel(int x, int y, TColor col) {
    if (x < clip_.Left || y < clip_.Top || x >= clip_.Right || y >= clip_.Bottom) return;
    Begin();
    SetFillColor(col);
    std::string& c = Current().content;
    Int(c, x);
    c += ' ';
    Int(c, y);
    c += " 1 1 re f\n";
    End();
}

// Expects the path to have just been written to the content. Each branch ends it: n discards it, f
// fills it, and hatches turn it into a clip.
void TPdfCanvas::FillPath(const TRect& box, bool evenOdd) {
    std::string& c = Current().content;
    switch (Brush.Style) {
        case bsClear:
            c += "n\n";
            return;
        case bsSolid:
            SetFillColor(Brush.Color);
            c += evenOdd ? "f*\n" : "f\n";
            return;
        default:
            break;
    }
    // Hatches: one-pixel lines 8 pixels apart, aligned to the page origin
    // as on the other canvases, clipped to the path.
    c += evenOdd ? "W* n\n" : "W n\n";
    SetStrokeColor(Brush.Color);
    c += "1 w 0 J [] 0 d\n";
    // Masking with ~7 rounds down to a multiple of 8, negatives included, so hatch lines line up
    // across separate fills.
    const int x0 = box.Left & ~7, y0 = box.Top & ~7;
    auto seg = [&](double ax, double ay, double bx, double by) {
        Num(c, ax);
        Num(c, ay);
        c += "m ";
        Num(c, bx);
        Num(c, by);
        c += "l\n";
    };
    const bool horiz = Brush.Style == bsHorizontal || Brush.Style == bsCross;
    const bool vert = Brush.Style == bsVertical || Brush.Style == bsCross;
    const bool fdiag = Brush.Style == bsFDiagonal || Brush.Style == bsDiagCross;
    const bool bdiag = Brush.Style == bsBDiagonal || Brush.Style == bsDiagCross;
    if (horiz)
        for (int y = y0; y < box.Bottom; y += 8) seg(box.Left, y + 0.5, box.Right, y + 0.5);
    if (vert)
        for (int x = x0; x < box.Right; x += 8) seg(x + 0.5, box.Top, x + 0.5, box.Bottom);
    // A diagonal running width + height pixels is long enough to cross the whole box from its top
    // edge.
    const int span = box.Width() + box.Height();
    // x − y ≡ 0 (mod 8): lines going down to the right.
    if (fdiag)
        for (int k = ((box.Left - box.Bottom) & ~7); k < box.Right - box.Top + 8; k += 8)
            seg(k + box.Top + 0.5, box.Top + 0.0, k + box.Top + span + 0.5, box.Top + double(span));
    // x + y ≡ 0 (mod 8): lines going down to the left.
    if (bdiag)
        for (int k = ((box.Left + box.Top) & ~7); k < box.Right + box.Bottom + 8; k += 8)
            seg(k - box.Top + 0.5, box.Top + 0.0, k - box.Top - span + 0.5, box.Top + double(span));
    // A single S strokes all the hatch segments written since the clip.
    c += "S\n";
}

void TPdfCanvas::FillRect(const TRect& r) {
    // A clear brush or a rectangle of zero width or height writes nothing, not even a q/Q pair.
    if (Brush.Style == bsClear) return;
    const TRect n = Rect(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
                         std::max(r.Top, r.Bottom));
    if (n.Width() == 0 || n.Height() == 0) return;
    Begin();
    std::string& c = Current().content;
    RectPath(c, n);
    c += '\n';
    FillPath(n, false);
    End();
}

void TPdfCanvas::StrokeSetup() {
    std::string& c = Current().content;
    // Widths below 1, including 0, are drawn 1 px wide; the dash lengths are in device pixels.
    const int w = std::max(1, Pen.Width);
    Int(c, w);
    c += " w 0 J 0 j ";
    switch (Pen.Style) {
        case psDash:
            c += "[18 6] 0 d\n";
            break;
        case psDot:
            c += "[3 3] 0 d\n";
            break;
        case psDashDot:
            c += "[18 6 3 3] 0 d\n";
            break;
        case psDashDotDot:
            c += "[18 6 3 3 3 3] 0 d\n";
            break;
        default:
            c += "[] 0 d\n";
            break;
    }
    switch (Pen.Mode) {
        case pmCopy:
            SetStrokeColor(Pen.Color);
            break;
        // The raster modes use the Difference blend: differencing with white inverts what lies
        // beneath (NOT), differencing with the pen colour gives XOR, and differencing with the
        // inverted pen colour gives NOTXOR. The flag makes Document declare /GSd for this page.
        case pmNot:
            Current().usesDifference = true;
            c += "/GSd gs\n";
            SetStrokeColor(0xFFFFFF);
            break;
        case pmXor:
            Current().usesDifference = true;
            c += "/GSd gs\n";
            SetStrokeColor(Pen.Color);
            break;
        case pmNotXor:
            Current().usesDifference = true;
            c += "/GSd gs\n";
            SetStrokeColor(~ColorToRGB(Pen.Color) & 0xFFFFFF);
            break;
    }
}

void TPdfCanvas::Line(int x1, int y1, int x2, int y2) {
    // A clear pen or a zero-length line writes nothing.
    if (Pen.Style == psClear || (x1 == x2 && y1 == y2)) return;
    Begin();
    StrokeSetup();
    std::string& c = Current().content;
    // Through the pixel centres, as the pixel canvases step.
    Num(c, x1 + 0.5);
    Num(c, y1 + 0.5);
    c += "m ";
    Num(c, x2 + 0.5);
    Num(c, y2 + 0.5);
    c += "l S\n";
    End();
}

void TPdfCanvas::Polygon(const std::vector<TPoint>& pts) {
    if (pts.size() < 2) return;
    // The bounding box sets where the hatch grid starts.
    TRect box = Rect(pts[0].x, pts[0].y, pts[0].x, pts[0].y);
    for (const TPoint& p : pts) {
        box.Left = std::min(box.Left, p.x);
        box.Top = std::min(box.Top, p.y);
        box.Right = std::max(box.Right, p.x);
        box.Bottom = std::max(box.Bottom, p.y);
    }
    auto path = [&](double off) {
        std::string& c = Current().content;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            Num(c, pts[i].x + off);
            Num(c, pts[i].y + off);
            c += i == 0 ? "m " : "l ";
        }
        c += "h\n";
    };
    Begin();
    // The fill gets its own q/Q because hatch fills leave a clip behind, which must be gone before
    // the outline is stroked. The fill uses the even-odd rule, and fewer than three points are
    // only stroked.
    if (Brush.Style != bsClear && pts.size() >= 3) {
        Current().content += "q\n";
        path(0);
        FillPath(box, true);
        Current().content += "Q\n";
    }
    if (Pen.Style != psClear) {
        StrokeSetup();
        // The outline is stroked through pixel centres, at +0.5, while the fill path stays on
        // integer coordinates.
        path(0.5);
        Current().content += "S\n";
    }
    End();
}

void TPdfCanvas::InvertRect(const TRect& r) {
    const TRect n = Rect(std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
                         std::max(r.Top, r.Bottom));
    if (n.Width() == 0 || n.Height() == 0) return;
    Current().usesDifference = true;
    Begin();
    std::string& c = Current().content;
    // A white fill under the Difference blend inverts the colours beneath the rectangle.
    c += "/GSd gs 1 1 1 rg ";
    RectPath(c, n);
    c += " f\n";
    End();
}

void TPdfCanvas::StretchDraw(const TRect& dest, const TBitmap& src) {
    // Each call embeds its own image object, even when the same bitmap is drawn again.
    if (src.Empty() || dest.Width() == 0 || dest.Height() == 0) return;
    Image img;
    img.width = src.Width();
    img.height = src.Height();
    std::vector<std::uint8_t> raw;
    const TPixelFormat pf = src.PixelFormat();
    if (pf == pf1bit || pf == pf4bit || pf == pf8bit) {
        img.bits = pf == pf1bit ? 1 : pf == pf4bit ? 4 : 8;
        const int entries = 1 << img.bits;
        img.colorSpace =
            "[/Indexed /DeviceRGB " + std::to_string(entries - 1) + " " + HexPalette(src.Palette(), entries) + "]";
        // PDF image rows are only byte-aligned, so the bitmap's padded rows are trimmed. For
        // example, width 10 at 4 bits keeps 5 bytes per row.
        const std::size_t rowBytes = (std::size_t(img.width) * std::size_t(img.bits) + 7) / 8;
        raw.resize(rowBytes * std::size_t(img.height));
        for (int y = 0; y < img.height; ++y)
            std::copy_n(src.ScanLine(y), rowBytes, raw.data() + rowBytes * std::size_t(y));
    } else {
        img.colorSpace = "/DeviceRGB";
        TBitmap conv;
        const TBitmap* s = &src;
        // Other formats are converted to 24 bits on a copy, so the source bitmap is left
        // unchanged.
        if (pf != pf24bit) {
            conv = src;
            conv.SetPixelFormat(pf24bit);
            s = &conv;
        }
        const std::size_t rowBytes = std::size_t(img.width) * 3;
        raw.resize(rowBytes * std::size_t(img.height));
        for (int y = 0; y < img.height; ++y) {
            const std::uint8_t* p = s->ScanLine(y);
            std::uint8_t* q = raw.data() + rowBytes * std::size_t(y);
            for (int x = 0; x < img.width; ++x, p += 3, q += 3) {
                // Each pixel's three bytes are reversed into the R G B order the /DeviceRGB stream
                // needs.
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
            }
        }
    }
    img.data = Deflate(raw.data(), raw.size());
    // The uncompressed pixels are freed before the page content grows further.
    raw.clear();
    raw.shrink_to_fit();
    const int index = int(images_.size());
    images_.push_back(std::move(img));
    Current().images.push_back(index);

    // The unit square of the image, first row at the top, mapped onto the
    // destination; reversed edges mirror it.
    const bool mirrorX = dest.Right < dest.Left, mirrorY = dest.Bottom < dest.Top;
    const int dl = std::min(dest.Left, dest.Right), dr = std::max(dest.Left, dest.Right);
    const int dt = std::min(dest.Top, dest.Bottom), db = std::max(dest.Top, dest.Bottom);
    Begin();
    std::string& c = Current().content;
    Int(c, mirrorX ? -(dr - dl) : dr - dl);
    c += " 0 0 ";
    Int(c, mirrorY ? db - dt : -(db - dt));
    c += ' ';
    Int(c, mirrorX ? dr : dl);
    c += ' ';
    Int(c, mirrorY ? dt : db);
    c += " cm /Im";
    Int(c, index);
    c += " Do\n";
    End();
}

// Numbers objects as: 1 for the catalog, 2 for the page tree, 3 for the info, then the images,
// then a page and its content for each page. For example, with 2 images and 3 pages the images are
// 4–5, the pages are 6, 8 and 10, their contents are 7, 9 and 11, and the xref /Size is 12.
std::vector<std::uint8_t> TPdfCanvas::Document() const {
    std::vector<std::uint8_t> out;
    std::vector<std::size_t> offsets;  // by object number − 1
    auto put = [&](const std::string& s) { out.insert(out.end(), s.begin(), s.end()); };
    auto begin = [&](int number) {
        // Objects are begun in increasing order, so offsets ends up holding one entry per object,
        // in order.
        if (offsets.size() < std::size_t(number)) offsets.resize(std::size_t(number));
        offsets[std::size_t(number - 1)] = out.size();
        put(std::to_string(number) + " 0 obj\n");
    };
    auto stream = [&](const std::string& dict, const std::vector<std::uint8_t>& data) {
        put("<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n");
        out.insert(out.end(), data.begin(), data.end());
        put("\nendstream\nendobj\n");
    };
    const int nImages = int(images_.size()), nPages = int(pages_.size());
    const int firstImage = 4, firstPage = firstImage + nImages;  // each page: page object, then content
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    begin(1);
    put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    begin(2);
    std::string kids;
    for (int i = 0; i < nPages; ++i) kids += std::to_string(firstPage + 2 * i) + " 0 R ";
    put("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(nPages) + " >>\nendobj\n");
    begin(3);
    put("<< /Producer " + PdfText("Ornel") + (Title.empty() ? "" : " /Title " + PdfText(Title)) + " >>\nendobj\n");
    for (int i = 0; i < nImages; ++i) {
        const Image& im = images_[std::size_t(i)];
        begin(firstImage + i);
        stream("/Type /XObject /Subtype /Image /Width " + std::to_string(im.width) + " /Height " +
                   std::to_string(im.height) + " /ColorSpace " + im.colorSpace + " /BitsPerComponent " +
                   std::to_string(im.bits) + " /Filter /FlateDecode",
               im.data);
    }
    std::string box;
    Num(box, pageW_);
    Num(box, pageH_);
    for (int i = 0; i < nPages; ++i) {
        const Page& pg = pages_[std::size_t(i)];
        std::string res = "/ProcSet [/PDF /ImageC /ImageI]";
        if (!pg.images.empty()) {
            res += " /XObject <<";
            for (int k : pg.images) res += " /Im" + std::to_string(k) + " " + std::to_string(firstImage + k) + " 0 R";
            res += " >>";
        }
        // The Difference graphics state is declared only on pages whose drawing set
        // usesDifference.
        if (pg.usesDifference) res += " /ExtGState << /GSd << /Type /ExtGState /BM /Difference >> >>";
        begin(firstPage + 2 * i);
        put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box + "] /Resources << " + res + " >> /Contents " +
            std::to_string(firstPage + 2 * i + 1) + " 0 R >>\nendobj\n");
        begin(firstPage + 2 * i + 1);
        stream("/Filter /FlateDecode",
               Deflate(reinterpret_cast<const std::uint8_t*>(pg.content.data()), pg.content.size()));
    }
    // startxref must hold the byte offset of this table; each entry below is exactly 20 bytes, as
    // the cross-reference format requires.
    const std::size_t xref = out.size();
    const int count = firstPage + 2 * nPages;
    put("xref\n0 " + std::to_string(count) + "\n0000000000 65535 f \n");
    for (std::size_t off : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        put(line);
    }
    put("trailer\n<< /Size " + std::to_string(count) + " /Root 1 0 R /Info 3 0 R >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");
    return out;
}

// Builds the whole document in memory and succeeds only when every byte is written.
bool TPdfCanvas::SaveToStream(TStream& stream) const {
    const std::vector<std::uint8_t> doc = Document();
    return stream.Write(doc.data(), std::int64_t(doc.size())) == std::int64_t(doc.size());
}

}  // namespace ornel
