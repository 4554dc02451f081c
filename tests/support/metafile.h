// Writes Windows metafiles and enhanced metafiles record by record, for
// fixtures of the metafile tests, interoperability tests and fuzz seeds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace ornel::test {

// Little-endian byte appends.
inline void Put16(std::string& s, int v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, std::int64_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}

// The parameters of a WMF PolyPolygon record: the polygon count, each
// polygon's point count, then every point as x, y.
inline std::string PolyPolygonParams(const std::vector<std::vector<std::pair<int, int>>>& polygons) {
    std::string s;
    Put16(s, int(polygons.size()));
    for (const auto& poly : polygons) Put16(s, int(poly.size()));
    for (const auto& poly : polygons)
        for (auto [x, y] : poly) Put16(s, x), Put16(s, y);
    return s;
}

// A 24-bit bottom-up packed DIB of `w` × `h` pixels, colours 0x00BBGGRR row-major from the top.
inline std::string Dib24(int w, int h, const std::vector<std::uint32_t>& top_down) {
    std::string d;
    const int row = (w * 3 + 3) & ~3;
    Put32(d, 40);
    Put32(d, w);
    Put32(d, h);
    Put16(d, 1);
    Put16(d, 24);
    Put32(d, 0);
    Put32(d, std::int64_t(row) * h);
    for (int i = 0; i < 4; ++i) Put32(d, 0);
    for (int y = h - 1; y >= 0; --y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = top_down[std::size_t(y * w + x)];
            d += char((c >> 16) & 0xFF);
            d += char((c >> 8) & 0xFF);
            d += char(c & 0xFF);
        }
        d.append(std::size_t(row - w * 3), '\0');
    }
    return d;
}

// WMF records: the parameters as 16-bit words in file order (WMF stores
// most coordinates reversed: y before x, bottom-right before top-left).
class WmfWriter {
public:
    WmfWriter& Words(std::uint16_t function, std::initializer_list<int> words) {
        std::string p;
        for (int w : words) Put16(p, w);
        return Bytes(function, p);
    }
    WmfWriter& Bytes(std::uint16_t function, const std::string& params) {
        std::string r;
        std::string p = params;
        if (p.size() % 2) p += '\0';
        Put32(r, std::int64_t(3 + p.size() / 2));
        Put16(r, function);
        maxWords_ = std::max(maxWords_, std::int64_t(3 + p.size() / 2));
        records_ += r + p;
        return *this;
    }
    // Raw bytes appended as they are (malformed records).
    WmfWriter& Raw(const std::string& bytes) {
        records_ += bytes;
        return *this;
    }
    // Colours are 0x00BBGGRR.
    WmfWriter& Pen(int style, int width, std::uint32_t color) {
        return Words(0x02FA, {style, width, 0, int(color & 0xFFFF), int(color >> 16)});
    }
    WmfWriter& Brush(int style, std::uint32_t color, int hatch = 0) {
        return Words(0x02FC, {style, int(color & 0xFFFF), int(color >> 16), hatch});
    }
    WmfWriter& Select(int index) { return Words(0x012D, {index}); }
    WmfWriter& Rectangle(int l, int t, int r, int b) { return Words(0x041B, {b, r, t, l}); }
    WmfWriter& Ellipse(int l, int t, int r, int b) { return Words(0x0418, {b, r, t, l}); }
    WmfWriter& Polygon(const std::vector<std::pair<int, int>>& pts, std::uint16_t fn = 0x0324) {
        std::string p;
        Put16(p, int(pts.size()));
        for (auto [x, y] : pts) Put16(p, x), Put16(p, y);
        return Bytes(fn, p);
    }

    // `placeable`: with the 22-byte header, bounding box (l, t, r, b) in
    // `inch` units per inch.
    std::string Build(bool placeable, int l = 0, int t = 0, int r = 0, int b = 0, int inch = 96,
                      int objects = 16) const {
        std::string out;
        if (placeable) {
            Put32(out, 0x9AC6CDD7);
            Put16(out, 0);
            Put16(out, l), Put16(out, t), Put16(out, r), Put16(out, b);
            Put16(out, inch);
            Put32(out, 0);
            std::uint16_t sum = 0;
            for (std::size_t i = 0; i < 20; i += 2)
                sum ^= std::uint16_t(std::uint8_t(out[i]) | (std::uint8_t(out[i + 1]) << 8));
            Put16(out, sum);
        }
        const std::string eof("\x03\0\0\0\0\0", 6);
        Put16(out, 1);
        Put16(out, 9);
        Put16(out, 0x0300);
        Put32(out, std::int64_t((18 + records_.size() + eof.size()) / 2));
        Put16(out, objects);
        Put32(out, maxWords_);  // the largest record, in 16-bit words
        Put16(out, 0);
        return out + records_ + eof;
    }

private:
    std::string records_;
    std::int64_t maxWords_ = 3;
};

// EMF records: the values after the type and size as 32-bit fields.
class EmfWriter {
public:
    EmfWriter& Values(std::uint32_t type, std::initializer_list<std::int64_t> values) {
        std::string p;
        for (std::int64_t v : values) Put32(p, v);
        return Bytes(type, p);
    }
    EmfWriter& Bytes(std::uint32_t type, const std::string& params) {
        std::string p = params;
        while (p.size() % 4) p += '\0';
        std::string r;
        Put32(r, type);
        Put32(r, std::int64_t(8 + p.size()));
        records_ += r + p;
        ++count_;
        return *this;
    }
    EmfWriter& Raw(const std::string& bytes) {
        records_ += bytes;
        return *this;
    }
    // A float's bits, for transforms.
    static std::int64_t F(float f) {
        std::uint32_t u;
        static_assert(sizeof u == sizeof f);
        __builtin_memcpy(&u, &f, 4);
        return u;
    }

    // Frame (l, t, r, b) in 0.01 mm; the reference device `devW` × `devH`
    // pixels over `mmW` × `mmH` millimetres (96 DPI by default).
    std::string Build(int l, int t, int r, int b, int devW = 960, int devH = 960, int mmW = 254, int mmH = 254,
                      int handles = 16) const {
        std::string h;
        Put32(h, 1);
        Put32(h, 88);
        Put32(h, 0), Put32(h, 0), Put32(h, devW - 1), Put32(h, devH - 1);  // bounds
        Put32(h, l), Put32(h, t), Put32(h, r), Put32(h, b);                // frame
        Put32(h, 0x464D4520);
        Put32(h, 0x10000);
        std::string eof;
        Put32(eof, 14), Put32(eof, 20), Put32(eof, 0), Put32(eof, 0), Put32(eof, 20);
        Put32(h, std::int64_t(88 + records_.size() + eof.size()));
        Put32(h, count_ + 2);
        Put16(h, handles);
        Put16(h, 0);
        Put32(h, 0), Put32(h, 0), Put32(h, 0);
        Put32(h, devW), Put32(h, devH), Put32(h, mmW), Put32(h, mmH);
        return h + records_ + eof;
    }

private:
    std::string records_;
    int count_ = 0;
};

}  // namespace ornel::test
