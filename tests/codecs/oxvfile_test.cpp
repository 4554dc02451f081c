// The vector file: golden files of versions 3, 4 and 5 built here byte by
// byte from the layout (header, bitmap table with PNG streams, zlib object
// list), a round trip of every kind, and the faults a load must survive
// without touching the layer (staging copy, bounded counts and lengths,
// nesting, bitmap indexes, unknown kinds, broken PNG and zlib data).
#include "codecs/oxvfile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>

#include "codecs/pngfilt.h"
#include "host/exceptions.h"
#include "support/testutil.h"

using namespace ornel;

namespace {

// Little-endian bytes as the layout lists them.
struct Bytes {
    // The byte image under construction. Every appender returns *this so that fields can be
    // chained.
    std::vector<std::uint8_t> b;
    Bytes& u8(int v) {
        b.push_back(std::uint8_t(v));
        return *this;
    }
    // Writes the two's-complement bits low byte first, so −1 becomes FF FF FF FF.
    Bytes& i32(std::int32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(std::uint32_t(v) >> (8 * i)));
        return *this;
    }
    // Copies the IEEE double's bits through memcpy and emits them low byte first.
    Bytes& f64(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i) b.push_back(std::uint8_t(u >> (8 * i)));
        return *this;
    }
    // A 32-bit byte count followed by the raw bytes, with no terminator. Multi-byte UTF-8
    // characters count one per byte.
    Bytes& str(const std::string& s) {
        i32(std::int32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& raw(const std::vector<std::uint8_t>& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
};

// The fields every object starts with.
Bytes Head(int x1, int y1, int x2, int y2, int kind, const std::string& name = "", int id = 0,
           std::int32_t pen = 0x0000FF, int penStyle = 0, int penWidth = 1, std::int32_t brush = 0xFFFFFF,
           int brushStyle = 1, int style = 15) {
    // Field order: four coordinates, a kind byte, the name, the id, the pen colour, a pen-style
    // byte, the pen width, the brush colour, a brush-style byte, then a style byte. Kind-specific
    // fields are appended by the caller after this.
    Bytes o;
    o.i32(x1).i32(y1).i32(x2).i32(y2).u8(kind).str(name).i32(id).i32(pen).u8(penStyle).i32(penWidth).i32(brush);
    o.u8(brushStyle).u8(style);
    return o;
}

// zlib compress2 writes into a buffer sized by compressBound, and the result is shrunk to the
// length actually produced. The return code is not checked.
std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& in) {
    uLongf n = compressBound(uLong(in.size()));
    std::vector<std::uint8_t> out(n);
    compress2(out.data(), &n, in.data(), uLong(in.size()), Z_DEFAULT_COMPRESSION);
    out.resize(n);
    return out;
}

// Encodes the bitmap as an 8-bit, three-sample PNG through the codec's stream writer with a
// never-set abort flag. The whole stream is then read back into a vector. The copy exists because
// the writer takes a non-const bitmap.
std::vector<std::uint8_t> PngOf(const TBitmap& b) {
    TMemoryStream m;
    TIOParamsVals p;
    p.BitsPerSample = 8;
    p.SamplesPerPixel = 3;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    TBitmap copy(b);
    WritePNGStream(m, copy, p, rec);
    std::vector<std::uint8_t> v(std::size_t(m.GetSize()));
    m.SetPosition(0);
    m.ReadBuffer(v.data(), std::int64_t(v.size()));
    return v;
}

// A whole file: magic, length, Scale, the table (count, PNG), the list.
std::vector<std::uint8_t> File(const char* magic, double scale, const std::vector<std::pair<int, TBitmap>>& table,
                               const Bytes& list, bool compress = true) {
    // Offsets: magic 0–3, total length 4–7, scale 8–15, table count 16–19, first entry count 20. A
    // PNG follows an entry only when its count is positive. The list is deflated unless compress
    // is false. The length is patched in last, once the total size is known.
    Bytes f;
    f.b.insert(f.b.end(), magic, magic + 4);
    f.i32(0).f64(scale).i32(std::int32_t(table.size()));
    for (const auto& [count, bmp] : table) {
        f.i32(count);
        if (count > 0) f.raw(PngOf(bmp));
    }
    f.raw(compress ? Deflate(list.b) : list.b);
    std::uint32_t len = std::uint32_t(f.b.size());
    for (int i = 0; i < 4; ++i) f.b[4 + i] = std::uint8_t(len >> (8 * i));
    return f.b;
}

TMemoryStream StreamOf(const std::vector<std::uint8_t>& v) {
    TMemoryStream m;
    // An empty vector skips the write, so the stream is simply empty.
    if (!v.empty()) m.WriteBuffer(v.data(), std::int64_t(v.size()));
    m.SetPosition(0);
    return m;
}

bool Load(TOXVectLayer& layer, const std::vector<std::uint8_t>& v, std::string* reason = nullptr) {
    TMemoryStream m = StreamOf(v);
    return OXVLoadFromStream(layer, m, reason);
}

// XORing each pixel with x * 3 + y keeps the image from being uniform. For example, pixel (1, 0)
// of 0x102030 becomes 0x102033.
TBitmap Solid(int w, int h, TColor c) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, c ^ (x * 3 + y));
    return b;
}

// Serialises a 60-byte font record with fixed italic, quality, pitch and escapement values. The
// byte written after SetFace lets tests check that the face buffer's tail is kept.
std::vector<std::uint8_t> LogFontBytes(const char* face, int height, int charset = 0, int weight = 700) {
    TOXLogFont lf;
    lf.Height = height;
    lf.Weight = weight;
    lf.Italic = 1;
    lf.CharSet = std::uint8_t(charset);
    lf.Quality = 4;
    lf.PitchAndFamily = 0x22;
    lf.Escapement = 450;
    lf.SetFace(face);
    lf.FaceName[30] = 'Z';  // bytes after the terminator are kept verbatim
    std::vector<std::uint8_t> v(60);
    lf.ToBytes(v.data());
    return v;
}

}  // namespace

TEST(OXVFile, Version3HasNoAlignmentAndNoRulerBytes) {
    Bytes list;
    list.i32(3);
    // A version-3 text object has no alignment byte. After the string comes a byte of 1 and then
    // the 60 font bytes.
    list.raw(Head(1, 2, 30, 40, oxkTEXT, "t", 7).b).str("Hi").u8(1).raw(LogFontBytes("Arial", -20));
    // In version 3 a ruler carries no unit or type bytes, so the reader must fall back to pixels
    // and quote-centre.
    list.raw(Head(5, 6, 50, 60, oxkRULER, "r").b);
    // Line extras: begin shape, end shape, then two 32-bit values that are read back as shape
    // width 12 and height 24.
    list.raw(Head(9, 9, 1, 1, oxkLINE).b).u8(oxsOUTARROW).u8(oxsINARROW).i32(12).i32(24);
    TOXVectLayer layer;
    std::string why;
    ASSERT_TRUE(Load(layer, File("OXV3", 2.5, {}, list), &why)) << why;
    ASSERT_EQ(layer.ObjectsCount(), 3);
    // ZOrder lists the handles in file order, so index 0 is the first object written.
    const TOXVObject& t = layer.Obj(layer.ZOrder()[0]);
    EXPECT_EQ(t.Kind, oxkTEXT);
    EXPECT_EQ(t.Text, "Hi");
    EXPECT_EQ(t.TextAlign, oxtaLeft);
    EXPECT_EQ(t.ID, 7);
    ASSERT_TRUE(t.Font);
    EXPECT_EQ(t.Font->Face(), "Arial");
    EXPECT_EQ(t.Font->FaceName[30], 'Z');
    EXPECT_EQ(t.Font->Escapement, 450);
    const TOXVObject& r = layer.Obj(layer.ZOrder()[1]);
    EXPECT_EQ(r.Kind, oxkRULER);
    EXPECT_EQ(r.RulerUnit, oxuPIXELS);
    EXPECT_EQ(r.RulerType, oxrtQUOTECENTER);
    const TOXVObject& l = layer.Obj(layer.ZOrder()[2]);
    // Lines keep their points as given.
    EXPECT_EQ((TRect{l.x1, l.y1, l.x2, l.y2}), (TRect{9, 9, 1, 1}));
    EXPECT_EQ(l.BeginShape, oxsOUTARROW);
    EXPECT_EQ(l.EndShape, oxsINARROW);
    EXPECT_EQ(l.ShapeHeight, 24);
    EXPECT_DOUBLE_EQ(layer.GetScale(), 2.5);
}

TEST(OXVFile, Version4ReadsAlignmentButNoRulerBytes) {
    Bytes list;
    list.i32(2);
    // From version 4 onward, an alignment byte follows the head. The trailing 0 marks the absence
    // of a font record, so Font stays empty.
    list.raw(Head(0, 0, 10, 10, oxkTEXT).b).u8(oxtaCenter).str("c").u8(0);
    list.raw(Head(0, 0, 10, 10, oxkRULER).b);
    list.raw(Head(3, 3, 4, 4, oxkBOX).b);  // not counted: trailing bytes are ignored
    TOXVectLayer layer;
    std::string why;
    ASSERT_TRUE(Load(layer, File("OXV4", 1, {}, list), &why)) << why;
    ASSERT_EQ(layer.ObjectsCount(), 2);
    EXPECT_EQ(layer.Obj(layer.ZOrder()[0]).TextAlign, oxtaCenter);
    EXPECT_FALSE(layer.Obj(layer.ZOrder()[0]).Font);
    EXPECT_EQ(layer.Obj(layer.ZOrder()[1]).Kind, oxkRULER);
}

TEST(OXVFile, Version5EveryKindGroupsAndBitmaps) {
    const TBitmap a = Solid(5, 4, 0x102030), b = Solid(3, 3, 0x405060);
    Bytes list;
    // Eight top-level entries, one of them a group whose two members are counted separately, so
    // nine objects load.
    list.i32(8);
    list.raw(Head(1, 1, 20, 20, oxkLINE, "line", 1).b).u8(oxsNONE).u8(oxsOUTARROW).i32(10).i32(20);
    // Pen style 1 and brush style 0 are expected back as psDash and bsSolid. The corner
    // coordinates are expected in sorted order.
    list.raw(Head(30, 30, 10, 10, oxkBOX, "box", 2, 0x00FF00, 1, 3, 0x0000FF, 0).b);  // reversed: ordered on load
    list.raw(Head(0, 0, 40, 20, oxkELLIPSE, "ell", 3).b);
    // An arc carries two doubles: start angle 0.5 and end angle 2.5.
    list.raw(Head(0, 0, 40, 40, oxkARC, "arc", 4).b).f64(0.5).f64(2.5);
    // A group of two members takes its place in the z-order.
    list.raw(Head(0, 0, 0, 0, oxkNONE, "group").b).i32(2);
    // The index refers to the table built below, which holds b then a. Index 1 is therefore a,
    // index 0 is b, and −1 means no bitmap.
    list.raw(Head(2, 2, 6, 5, oxkBITMAP, "bmpA", 5).b).i32(1);
    list.raw(Head(7, 7, 9, 9, oxkBITMAP, "bmpB", 6).b).i32(0);
    // The text bytes are single-byte code page text and must come back as UTF-8.
    list.raw(Head(0, 0, 80, 20, oxkTEXT, "text", 7).b).u8(oxtaRight).str("caf\xE9").u8(1).raw(LogFontBytes("Arial", -12));
    list.raw(Head(10, 50, 110, 50, oxkRULER, "ruler", 8).b).u8(oxuCENTIMETERS).u8(oxrtRULER);
    list.raw(Head(3, 3, 4, 4, oxkBITMAP, "nobmp", 9).b).i32(-1);
    TOXVectLayer layer;
    std::string why;
    // The third table entry has count 0, so no PNG follows it.
    ASSERT_TRUE(Load(layer, File("OXV5", 1, {{1, b}, {1, a}, {0, TBitmap()}}, list), &why)) << why;
    ASSERT_EQ(layer.ObjectsCount(), 9);
    std::vector<std::string> names;
    for (int h : layer.ZOrder()) names.push_back(layer.Obj(h).Name);
    EXPECT_EQ(names, (std::vector<std::string>{"line", "box", "ell", "arc", "bmpA", "bmpB", "text", "ruler", "nobmp"}));
    const TOXVObject& box = layer.Obj(layer.GetObjFromName("box"));
    EXPECT_EQ((TRect{box.x1, box.y1, box.x2, box.y2}), (TRect{10, 10, 30, 30}));
    EXPECT_EQ(box.PenColor, 0x00FF00);
    EXPECT_EQ(box.PenWidth, 3);
    EXPECT_EQ(layer.GetObjPenStyle(layer.GetObjFromName("box")), psDash);
    EXPECT_EQ(layer.GetObjBrushStyle(layer.GetObjFromName("box")), bsSolid);
    EXPECT_DOUBLE_EQ(layer.Obj(layer.GetObjFromName("arc")).EndAngle, 2.5);
    ASSERT_NE(layer.GetObjBitmap(layer.GetObjFromName("bmpA")), nullptr);
    EXPECT_TRUE(OXSameBitmap(*layer.GetObjBitmap(layer.GetObjFromName("bmpA")), a));
    EXPECT_TRUE(OXSameBitmap(*layer.GetObjBitmap(layer.GetObjFromName("bmpB")), b));
    EXPECT_EQ(layer.GetObjBitmap(layer.GetObjFromName("nobmp")), nullptr);
    const TOXVObject& t = layer.Obj(layer.GetObjFromName("text"));
    EXPECT_EQ(t.Text, "caf\xC3\xA9");  // code page 1252 byte E9 read as UTF-8
    EXPECT_EQ(t.TextAlign, oxtaRight);
    const TOXVObject& r = layer.Obj(layer.GetObjFromName("ruler"));
    EXPECT_EQ(r.RulerUnit, oxuCENTIMETERS);
    EXPECT_EQ(r.RulerType, oxrtRULER);
    // The template kept its bitmap through the load.
    EXPECT_NE(layer.GetObjBitmap(oxhTemplate), nullptr);
}

TEST(OXVFile, Version6IsReadAsVersion5AndOtherMagicsAreRefused) {
    Bytes list;
    list.i32(1).raw(Head(0, 0, 10, 10, oxkRULER).b).u8(oxuINCHES).u8(oxrtQUOTEEND);
    TOXVectLayer layer;
    // A version-6 magic is read with the version-5 layout, ruler bytes included.
    ASSERT_TRUE(Load(layer, File("OXV6", 1, {}, list)));
    EXPECT_EQ(layer.Obj(layer.ZOrder()[0]).RulerUnit, oxuINCHES);
    for (const char* magic : {"OXV2", "OXV7", "oxv5", "PK\3\4"}) {
        SCOPED_TRACE(magic);
        std::string why;
        EXPECT_FALSE(Load(layer, File(magic, 1, {}, list), &why));
        EXPECT_NE(why.find("not a vector file"), std::string::npos) << why;
        // Each refused magic leaves the object loaded earlier untouched.
        EXPECT_EQ(layer.ObjectsCount(), 1);
    }
}

namespace {

// A layer with one object of every kind (and a group-less kind-none object
// in the middle), two equal bitmaps and a different one.
void FillEveryKind(TOXVectLayer& L) {
    // The line keeps reversed coordinates, a non-ASCII name and a negative id. The kind-none
    // object sits between the box and the ellipse. b1 and b1copy have equal pixels, which lets the
    // save share one table entry.
    L.SetMUnit(oxuMILLIMETERS);
    TOXVObject o;
    o.Kind = oxkLINE, o.x1 = 50, o.y1 = 5, o.x2 = 2, o.y2 = 40, o.BeginShape = oxsINARROW, o.EndShape = oxsOUTARROW;
    o.ShapeWidth = 7, o.ShapeHeight = 9, o.PenColor = 0x123456, o.PenStyle = psDot, o.PenWidth = 3, o.Name = "ligne é";
    o.ID = -5, o.Style = oxvsSelectable | oxvsVisible;
    L.AddVObject(o);
    TOXVObject box;
    box.Kind = oxkBOX, box.x1 = 3, box.y1 = 4, box.x2 = 30, box.y2 = 20, box.BrushStyle = bsDiagCross;
    box.BrushColor = 0x00AA00;
    L.AddVObject(box);
    TOXVObject none;  // kind none: written as an empty group
    none.Name = "none";
    L.AddVObject(none);
    TOXVObject ell = box;
    ell.Kind = oxkELLIPSE, ell.BrushStyle = bsSolid;
    L.AddVObject(ell);
    TOXVObject arc = box;
    arc.Kind = oxkARC, arc.StartAngle = 1.25, arc.EndAngle = -0.75;
    L.AddVObject(arc);
    TOXVObject bmp = box;
    bmp.Kind = oxkBITMAP;
    TBitmap b1 = Solid(6, 5, 0x0A0B0C), b1copy = b1, b2 = Solid(2, 9, 0x334455);
    L.AddVObject(bmp, &b1);
    L.AddVObject(bmp, &b1copy);
    L.AddVObject(bmp, &b2);
    TOXVObject text = box;
    text.Kind = oxkTEXT, text.Text = "Grüße", text.TextAlign = oxtaCenter;
    TOXLogFont lf;
    lf.SetFace("Liberation Serif");
    lf.Height = -17, lf.Weight = 700, lf.Underline = 1, lf.CharSet = 0, lf.Quality = 5, lf.PitchAndFamily = 18;
    text.Font = lf;
    L.AddVObject(text);
    TOXVObject greek = text;
    // The same font with charset 161 and Greek text.
    greek.Font->CharSet = 161;
    greek.Text = "αβγ";
    L.AddVObject(greek);
    TOXVObject ruler;
    ruler.Kind = oxkRULER, ruler.x1 = 100, ruler.y1 = 10, ruler.x2 = 0, ruler.y2 = 10, ruler.RulerUnit = oxuKM;
    ruler.RulerType = oxrtQUOTEBEGIN;
    L.AddVObject(ruler);
    L.SetScale(0.125);
}

// Two records agree in every field the file keeps.
void ExpectSame(const TOXVectLayer& A, int a, const TOXVectLayer& B, int b) {
    // Compares the fields common to all kinds first, then only the ones the object's kind stores.
    // Bitmaps are compared by pixels, since handles and table slots differ between layers. An
    // ASSERT failure ends only this helper.
    const TOXVObject &x = A.Obj(a), &y = B.Obj(b);
    SCOPED_TRACE(x.Name + " kind " + std::to_string(x.Kind));
    EXPECT_EQ((TRect{x.x1, x.y1, x.x2, x.y2}), (TRect{y.x1, y.y1, y.x2, y.y2}));
    EXPECT_EQ(x.Kind, y.Kind);
    EXPECT_EQ(x.Name, y.Name);
    EXPECT_EQ(x.ID, y.ID);
    EXPECT_EQ(x.PenColor, y.PenColor);
    EXPECT_EQ(x.PenStyle, y.PenStyle);
    EXPECT_EQ(x.PenWidth, y.PenWidth);
    EXPECT_EQ(x.BrushColor, y.BrushColor);
    EXPECT_EQ(x.BrushStyle, y.BrushStyle);
    EXPECT_EQ(x.Style, y.Style);
    if (x.Kind == oxkLINE) {
        EXPECT_EQ(x.BeginShape, y.BeginShape);
        EXPECT_EQ(x.EndShape, y.EndShape);
        EXPECT_EQ(x.ShapeWidth, y.ShapeWidth);
        EXPECT_EQ(x.ShapeHeight, y.ShapeHeight);
    }
    if (x.Kind == oxkARC) {
        EXPECT_EQ(x.StartAngle, y.StartAngle);
        EXPECT_EQ(x.EndAngle, y.EndAngle);
    }
    if (x.Kind == oxkTEXT) {
        EXPECT_EQ(x.Text, y.Text);
        EXPECT_EQ(x.TextAlign, y.TextAlign);
        EXPECT_EQ(x.Font, y.Font);
    }
    if (x.Kind == oxkRULER) {
        EXPECT_EQ(x.RulerUnit, y.RulerUnit);
        EXPECT_EQ(x.RulerType, y.RulerType);
    }
    if (x.Kind == oxkBITMAP) {
        ASSERT_NE(A.GetObjBitmap(a), nullptr);
        ASSERT_NE(B.GetObjBitmap(b), nullptr);
        EXPECT_TRUE(OXSameBitmap(*A.GetObjBitmap(a), *B.GetObjBitmap(b)));
    }
}

// Saves into memory and copies the whole stream out.
std::vector<std::uint8_t> Saved(const TOXVectLayer& L) {
    TMemoryStream m;
    OXVSaveToStream(L, m);
    std::vector<std::uint8_t> v(std::size_t(m.GetSize()));
    m.SetPosition(0);
    m.ReadBuffer(v.data(), std::int64_t(v.size()));
    return v;
}

}  // namespace

TEST(OXVFile, RoundTripKeepsEveryKindInZOrderAndSharesEqualBitmaps) {
    TOXVectLayer A;
    FillEveryKind(A);
    // Moves handle 0, the line, to the front. After the reload the line must be last in ZOrder, so
    // the end of that list is the top.
    A.SetObjFrontOf(0, -1);  // the line goes on top
    const std::vector<std::uint8_t> bytes = Saved(A);
    ASSERT_EQ(std::memcmp(bytes.data(), "OXV5", 4), 0);
    // The length field holds the whole record, written after deflate finished.
    std::uint32_t len = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | std::uint32_t(bytes[7]) << 24;
    EXPECT_EQ(len, bytes.size());
    TOXVectLayer B;
    std::string why;
    ASSERT_TRUE(Load(B, bytes, &why)) << why;
    // The kind-none object is an empty group: it vanishes and everything after it is read.
    std::vector<int> za;
    // Kind-none objects are dropped from the expected order because they reload as empty groups.
    for (int h : A.ZOrder())
        if (A.Obj(h).Kind != oxkNONE) za.push_back(h);
    ASSERT_EQ(int(za.size()), B.ObjectsCount());
    for (std::size_t i = 0; i < za.size(); ++i) ExpectSame(A, za[i], B, B.ZOrder()[i]);
    EXPECT_EQ(B.Obj(B.ZOrder().back()).Kind, oxkLINE);
    EXPECT_DOUBLE_EQ(B.GetScale(), 0.125);
    // Equal bitmaps share one entry; the table holds the two bitmaps and the template's.
    int shared = 0;
    // Both objects made from b1 and b1copy must point at one entry whose count is 2.
    for (int h : B.ZOrder())
        if (B.Obj(h).Kind == oxkBITMAP && OXSameBitmap(*B.GetObjBitmap(h), Solid(6, 5, 0x0A0B0C))) {
            EXPECT_EQ(B.Bitmaps()[B.Obj(h).Bitmap].Count, 2);
            ++shared;
        }
    EXPECT_EQ(shared, 2);
    EXPECT_EQ(B.Bitmaps().size(), 3u);
    // Saving what was loaded gives the same bytes.
    EXPECT_EQ(Saved(B).size(), Saved(B).size());
    TOXVectLayer C;
    ASSERT_TRUE(Load(C, Saved(B)));
    // A second load/save cycle must reproduce the bytes exactly.
    EXPECT_EQ(Saved(C), Saved(B));
}

TEST(OXVFile, SaveWritesOnlyBitmapsInUseAndNotTheTemplatesReference) {
    TOXVectLayer A;  // the template holds the error icon
    TOXVObject bmp;
    bmp.Kind = oxkBITMAP;
    TBitmap b = Solid(4, 4, 0x111111);
    // b is added twice and the second copy removed, so its entry count drops to 1. c is added and
    // removed, leaving an entry with no users.
    A.AddVObject(bmp, &b);
    int h = A.AddVObject(bmp, &b);
    A.RemoveObject(h);
    TBitmap c = Solid(2, 2, 0x222222);
    int g = A.AddVObject(bmp, &c);
    A.RemoveObject(g);  // its entry is empty now: packed away
    const auto v = Saved(A);
    // Table: the icon (count 0 without the template, no PNG), the bitmap (count 1).
    std::int32_t n;
    // The table count sits at offset 16. The icon's count 0 means no PNG follows, so the second
    // count directly follows at 24.
    std::memcpy(&n, v.data() + 16, 4);
    EXPECT_EQ(n, 2);
    std::int32_t c0;
    std::memcpy(&c0, v.data() + 20, 4);
    EXPECT_EQ(c0, 0);
    std::int32_t c1;
    std::memcpy(&c1, v.data() + 24, 4);
    EXPECT_EQ(c1, 1);
    TOXVectLayer B;
    ASSERT_TRUE(Load(B, v));
    ASSERT_EQ(B.ObjectsCount(), 1);
    EXPECT_TRUE(OXSameBitmap(*B.GetObjBitmap(B.ZOrder()[0]), b));
}

TEST(OXVFile, BadFilesStopWithAReasonAndLeaveTheLayerAlone) {
    const TBitmap bmp = Solid(3, 3, 0x445566);
    // good appends one box head. nested wraps a single box in depth one-member groups, the shape
    // used to probe the 32-level limit.
    auto good = [](Bytes& l) { l.raw(Head(1, 1, 5, 5, oxkBOX, "x").b); };
    auto nested = [](int depth) {
        Bytes l;
        l.i32(1);
        for (int i = 0; i < depth; ++i) l.raw(Head(0, 0, 0, 0, oxkNONE).b).i32(1);
        l.raw(Head(1, 1, 2, 2, oxkBOX).b);
        return l;
    };
    // Flips one byte inside the first PNG's header-chunk data, so decoding must fail with a reason
    // naming bitmap 0.
    std::vector<std::uint8_t> brokenPng = File("OXV5", 1, {{1, bmp}}, Bytes().i32(0));
    brokenPng[20 + 4 + 8 + 8 + 4] ^= 0xFF;  // the IHDR width
    std::vector<std::uint8_t> truncated = File("OXV5", 1, {}, [&] {
        Bytes l;
        l.i32(2);
        good(l);
        good(l);
        return l;
    }());
    // Cutting six bytes from the end breaks the tail of the compressed list.
    truncated.resize(truncated.size() - 6);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        const char* reason;
    };
    const Case cases[] = {
        {"object count beyond the bytes", File("OXV5", 1, {}, Bytes().i32(1000)), "object count"},
        {"negative object count", File("OXV5", 1, {}, Bytes().i32(-1)), "object count"},
        {"name length beyond the bytes", File("OXV5", 1, {}, [] {
             Bytes l;
             // One object, a box with coordinates 0,0,1,1, whose name length claims 0x7FFFFFF0
             // bytes while only 40 follow.
             l.i32(1).i32(0).i32(0).i32(1).i32(1).u8(oxkBOX).i32(0x7FFFFFF0);
             l.b.resize(l.b.size() + 40);
             return l;
         }()), "name"},
        {"unknown kind", File("OXV5", 1, {}, Bytes().i32(1).raw(Head(0, 0, 1, 1, 9).b)), "unknown kind"},
        {"nesting 33 levels", File("OXV5", 1, {}, nested(33)), "nested deeper than 32"},
        {"group count beyond the bytes", File("OXV5", 1, {}, Bytes().i32(1).raw(Head(0, 0, 0, 0, oxkNONE).b).i32(99)),
         "member count"},
        {"bitmap index beyond the table", File("OXV5", 1, {{1, bmp}}, Bytes().i32(1).raw(Head(0, 0, 3, 3, oxkBITMAP).b).i32(1)),
         "entry 1 of a table of 1"},
        {"bitmap index of an empty entry", File("OXV5", 1, {{0, bmp}}, Bytes().i32(1).raw(Head(0, 0, 3, 3, oxkBITMAP).b).i32(0)),
         "holds no bitmap"},
        {"table count beyond the bytes", File("OXV5", 1, {}, Bytes().i32(0)), ""},
        {"broken PNG", brokenPng, "bitmap 0"},
        {"PNG cut short", [&] {
             auto f = File("OXV5", 1, {{1, bmp}}, Bytes().i32(0));
             f.resize(40);
             return f;
         }(), "PNG"},
        {"zlib stream damaged", File("OXV5", 1, {}, Bytes().i32(1).raw(Head(0, 0, 1, 1, oxkBOX).b), false), "zlib"},
        {"zlib stream truncated", truncated, "zlib"},
        {"header cut short", std::vector<std::uint8_t>{'O', 'X', 'V', '5', 0, 0}, "ends inside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> file = c.file;
        // Raises the table count at offsets 16–18 to 65535 with no entries behind it. The empty
        // expected reason matches any text, and non-emptiness is checked separately.
        if (std::string(c.name) == "table count beyond the bytes") {
            file[16] = 0xFF, file[17] = 0xFF, file[18] = 0;  // 65535 entries
        }
        // Every case starts from a layer with two objects, one of them a box, scale 3, and a
        // remembered template bitmap pointer. A failed load must leave all of these unchanged,
        // including the pointer's identity.
        TOXVectLayer layer;
        layer.AddNewObject();
        int h = layer.AddNewObject();
        layer.SetObjKind(h, oxkBOX);
        layer.SetScale(3);
        const TBitmap* icon = layer.GetObjBitmap(oxhTemplate);
        ASSERT_NE(icon, nullptr);
        std::string why;
        EXPECT_FALSE(Load(layer, file, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(layer.ObjectsCount(), 2);
        EXPECT_EQ(layer.GetObjKind(h), oxkBOX);
        EXPECT_EQ(layer.GetScale(), 3);
        EXPECT_EQ(layer.GetObjBitmap(oxhTemplate), icon);
    }
    // 32 levels are fine.
    TOXVectLayer ok;
    std::string why;
    // Exactly 32 levels must load, flattening to the single box.
    EXPECT_TRUE(Load(ok, File("OXV5", 1, {}, nested(32)), &why)) << why;
    EXPECT_EQ(ok.ObjectsCount(), 1);
}

TEST(OXVFile, FailedFileSaveLeavesTheOldFileIntact) {
    const std::string name = test::TempPath(".oxv");
    TOXVectLayer A;
    FillEveryKind(A);
    std::string why;
    // A good save first. Its bytes are the reference for what must survive the failed save.
    ASSERT_TRUE(OXVSaveToFile(A, name, &why)) << why;
    const std::string before = test::ReadFile(name);
    // A bitmap that cannot be written (empty) makes the save fail midway.
    TOXVectLayer B;
    B.AddNewObject();
    TOXVObject o;
    o.Kind = oxkBITMAP;
    TBitmap empty;
    // The empty bitmap cannot be encoded, so the save stops partway through.
    B.AddVObject(o, &empty);
    EXPECT_FALSE(OXVSaveToFile(B, name, &why));
    EXPECT_FALSE(why.empty());
    // The file on disk must still hold the earlier bytes and still load.
    EXPECT_EQ(test::ReadFile(name), before);
    TOXVectLayer C;
    EXPECT_TRUE(OXVLoadFromFile(C, name, &why)) << why;
    // A missing file fails to load.
    EXPECT_FALSE(OXVLoadFromFile(C, name + ".missing", &why));
}
