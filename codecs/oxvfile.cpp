// The vector file: reading versions 3 to 6 into a staging copy, writing
// version 5. Layout (little-endian): magic, record length, Scale (double),
// bitmap table (count, then per entry its use count and, when above 0, a
// PNG stream), then a zlib stream with the object count and the objects.
#include "codecs/oxvfile.h"

#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>

#include "codecs/kit/bytes.h"
#include "codecs/kit/reader.h"
#include "codecs/pngfilt.h"
#include "codecs/zlibstreams.h"
#include "host/exceptions.h"
#include "host/safewrite.h"
#include "params/ioparams.h"

namespace ornel {

namespace {

// The smallest object: corners (16), kind, name length, ID, pen colour,
// pen style, pen width, brush colour, brush style, style set.
constexpr std::size_t kMinObject = 16 + 1 + 4 + 4 + 4 + 1 + 4 + 4 + 1 + 1;
// Each group nests One inside List one level deeper. A group's count is read and checked before
// this limit, so a group at depth 32 fails even when it is empty.
constexpr int kMaxNesting = 32;
// Inflated object data may be at most this many times the compressed bytes
// (deflate cannot do better than about 1032:1), and never above 1 GiB.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kMaxInflated = 1ull << 30;

// A cursor over bytes that only ever reads what is there.
struct Cursor {
    // The next unread byte. It moves forward only together with `left`, so the two always describe
    // the same remaining span.
    const std::uint8_t* p;
    std::size_t left;
    // The message string shared by every reader of one parse, including the object parser's own
    // cursor.
    std::string* reason;
    // Keeps only the first reason. The innermost failure is recorded before the outer callers fail
    // in turn, and their later messages are dropped. It returns false so that callers can write
    // `return Fail(...)`.
    bool Fail(const std::string& why) {
        if (reason->empty()) *reason = why;
        return false;
    }
    bool Bytes(void* out, std::size_t n, const char* what) {
        // Checked before the copy, so a short buffer fails without reading past its end. On
        // failure `p` and `left` stay unchanged.
        if (n > left) return Fail(std::string("the file ends inside ") + what);
        std::memcpy(out, p, n);
        p += n, left -= n;
        return true;
    }
    bool U8(std::uint8_t& v, const char* what) { return Bytes(&v, 1, what); }
    bool I32(std::int32_t& v, const char* what) {
        std::uint8_t b[4];
        if (!Bytes(b, 4, what)) return false;
        v = std::int32_t(kit::LoadLE32(b));
        return true;
    }
    bool F64(double& v, const char* what) {
        std::uint8_t b[8];
        if (!Bytes(b, 8, what)) return false;
        // Builds the eight bytes as a little-endian 64-bit word from two 32-bit halves, then
        // copies the bit pattern into the double. The stored IEEE bits are kept whatever the
        // host's byte order.
        std::uint64_t u = std::uint64_t(kit::LoadLE32(b)) | std::uint64_t(kit::LoadLE32(b + 4)) << 32;
        std::memcpy(&v, &u, 8);
        return true;
    }
    // A length-prefixed string, its length bounded by the bytes left.
    bool Str(std::string& s, const char* what) {
        std::int32_t n;
        if (!I32(n, what)) return false;
        // Negative lengths fail here too, so the size_t cast that follows never sees a negative
        // value.
        if (n < 0 || std::size_t(n) > left)
            return Fail(std::string("the length of ") + what + " (" + std::to_string(n) + ") passes the end of the data (" +
                        std::to_string(left) + " bytes left)");
        s.assign(reinterpret_cast<const char*>(p), std::size_t(n));
        p += n, left -= std::size_t(n);
        return true;
    }
};

// The bytes of the PNG stream at the start of `data`: the signature and
// every chunk up to IEND, each length checked against what is there.
bool PngExtent(const std::uint8_t* data, std::size_t size, std::size_t& extent, std::string& reason) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(data, sig, 8) != 0) {
        reason = "a bitmap of the table is not a PNG stream";
        return false;
    }
    // Each chunk takes 12 + length bytes: 4 for the length, 4 for the type, the data, then 4 for
    // the CRC. For example, a chunk of length 13 at position 8 moves `pos` to 33.
    std::size_t pos = 8;
    for (;;) {
        // Because every step checked `len` against `size - pos - 12`, `pos` never passes `size`,
        // and this subtraction cannot wrap.
        if (size - pos < 12) {
            reason = "a bitmap's PNG stream ends before its IEND chunk";
            return false;
        }
        std::uint32_t len = kit::LoadBE32(data + pos);
        // 0x7FFFFFFF is the largest chunk length PNG allows. Comparing against `size - pos - 12`,
        // rather than adding to `pos`, avoids overflow.
        if (len > 0x7FFFFFFFu || len > size - pos - 12) {
            reason = "a chunk of a bitmap's PNG stream passes the end of the file";
            return false;
        }
        // The type is tested before `pos` advances, so IEND's own 12 bytes are counted in the
        // extent.
        bool end = std::memcmp(data + pos + 4, "IEND", 4) == 0;
        pos += 12 + len;
        if (end) break;
    }
    extent = pos;
    return true;
}

// Decodes one PNG from the table through an in-memory stream, with its own parameters and abort
// flag. It fails on an exception, on an abort, or on an empty bitmap.
bool DecodePng(const std::uint8_t* data, std::size_t size, TBitmap& bmp, std::string& reason) {
    kit::SpanStream s(data, std::int64_t(size));
    TIOParamsVals params;
    std::atomic<bool> abort{false};
    TProgressRec progress;
    progress.Aborting = &abort;
    try {
        ReadPNGStream(s, bmp, params, progress, false);
    } catch (const std::exception& e) {
        reason = std::string("a bitmap's PNG stream does not decode: ") + e.what();
        return false;
    }
    if (abort || bmp.Empty()) {
        reason = "a bitmap's PNG stream does not decode" +
                 (progress.AbortReason.empty() ? std::string() : ": " + progress.AbortReason);
        return false;
    }
    return true;
}

// Inflates the object list, bounded by the ratio deflate can reach.
bool Inflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out, std::string& reason) {
    // The zero-initialised z_stream leaves the allocator fields null, so zlib uses its default
    // allocation.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        reason = "the object list cannot be inflated";
        return false;
    }
    // The inflated size is capped. For example, 1000 compressed bytes allow 1000 × 1032 + 65536 =
    // 1,097,536 bytes, and the cap never goes above kMaxInflated.
    std::uint64_t cap = std::min<std::uint64_t>(kMaxInflated, std::uint64_t(size) * kMaxInflateRatio + 65536);
    z.next_in = const_cast<Bytef*>(data);
    // `avail_in` is a zlib uInt, so the input is fed in pieces of at most 1 GiB. `inLeft` counts
    // what has not yet been handed over, and the refill below passes it on as zlib drains each
    // piece.
    z.avail_in = uInt(std::min<std::size_t>(size, 0x40000000));
    std::size_t inLeft = size - z.avail_in;
    int r = Z_OK;
    std::uint8_t buf[65536];
    while (r != Z_STREAM_END) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        r = inflate(&z, Z_NO_FLUSH);
        std::size_t got = sizeof buf - z.avail_out;
        // The cap is tested before appending, so `out` never grows past it.
        if (out.size() + got > cap) {
            inflateEnd(&z);
            reason = "the object list inflates beyond " + std::to_string(cap) + " bytes";
            return false;
        }
        out.insert(out.end(), buf, buf + got);
        if (z.avail_in == 0 && inLeft > 0) {
            std::size_t n = std::min<std::size_t>(inLeft, 0x40000000);
            z.avail_in = uInt(n);
            inLeft -= n;
        }
        // Z_STREAM_END is not Z_OK, so it must exit here, before the error test. Any input after
        // the end of the zlib stream is not read.
        if (r == Z_STREAM_END) break;
        // Z_BUF_ERROR is tolerated while output is still coming. With no output it is reported as
        // a truncated stream.
        if (r != Z_OK && !(r == Z_BUF_ERROR && got > 0)) {
            inflateEnd(&z);
            reason = r == Z_BUF_ERROR ? "the object list's zlib stream is truncated"
                                      : std::string("the object list's zlib stream is damaged") +
                                            (z.msg ? std::string(" (") + z.msg + ")" : std::string());
            return false;
        }
    }
    inflateEnd(&z);
    return true;
}

// Reads the inflated object list. Groups are flattened into `out` in file order. `version` decides
// which optional fields are present, and `bitmaps` and `table` are used to check bitmap
// references.
struct ObjectParser {
    Cursor c;
    int version;
    int bitmaps;
    const std::vector<std::shared_ptr<TBitmap>>* table;
    std::vector<TOXVObject>* out;
    std::string* reason;

    bool Fail(const std::string& why) { return c.Fail(why); }

    // Reads `count` objects (a group's members at `depth`).
    bool List(std::int64_t count, int depth) {
        for (std::int64_t i = 0; i < count; ++i)
            if (!One(depth)) return false;
        return true;
    }

    // The count must fit in the bytes left at kMinObject (40) bytes per object. For example, with
    // 200 bytes left, at most 5 objects are allowed.
    bool Count(std::int32_t& n, const char* what) {
        if (!c.I32(n, what)) return false;
        if (n < 0 || std::uint64_t(n) > c.left / kMinObject)
            return Fail(std::string("the ") + what + " (" + std::to_string(n) + ") is more than the " +
                        std::to_string(c.left) + " bytes left can hold");
        return true;
    }

    // Reads the fields common to every kind, then the tail for that kind. Only non-group objects
    // are appended to `out`.
    bool One(int depth) {
        TOXVObject o;
        std::int32_t v[4];
        for (auto& x : v)
            if (!c.I32(x, "an object")) return false;
        o.x1 = v[0], o.y1 = v[1], o.x2 = v[2], o.y2 = v[3];
        std::uint8_t kind;
        if (!c.U8(kind, "an object")) return false;
        // The index in the message is the number of objects appended so far, which counts
        // flattened group members rather than positions in the file.
        if (kind > oxkRULER) return Fail("object " + std::to_string(out->size()) + " has an unknown kind " + std::to_string(kind));
        o.Kind = TOXVObjectKind(kind);
        std::string name;
        if (!c.Str(name, "an object's name")) return false;
        // Names are stored in code page 1252. WriteObject converts them back the same way.
        o.Name = OXCodePageToUTF8(name, 1252);
        std::int32_t id, pc, pw, bc;
        std::uint8_t ps, bs, st;
        if (!c.I32(id, "an object") || !c.I32(pc, "an object") || !c.U8(ps, "an object") ||
            !c.I32(pw, "an object") || !c.I32(bc, "an object") || !c.U8(bs, "an object") || !c.U8(st, "an object"))
            return false;
        o.ID = id, o.PenColor = pc, o.PenStyle = ps, o.PenWidth = pw, o.BrushColor = bc, o.BrushStyle = bs;
        // Style bits outside oxvsAll are cleared, not rejected.
        o.Style = st & oxvsAll;
        switch (o.Kind) {
            case oxkNONE: {
                // A group: its members take its place.
                std::int32_t n;
                if (!Count(n, "member count of a group")) return false;
                if (depth >= kMaxNesting)
                    return Fail("groups are nested deeper than " + std::to_string(kMaxNesting) + " levels");
                // The group object itself is dropped. Its members are appended straight into
                // `out`, so the nesting is not kept.
                return List(n, depth + 1);
            }
            case oxkLINE: {
                std::uint8_t b, e;
                std::int32_t w, h;
                if (!c.U8(b, "a line") || !c.U8(e, "a line") || !c.I32(w, "a line") || !c.I32(h, "a line"))
                    return false;
                // Shape codes above oxsOUTARROW become oxsNONE instead of failing the parse.
                o.BeginShape = b <= oxsOUTARROW ? TOXShape(b) : oxsNONE;
                o.EndShape = e <= oxsOUTARROW ? TOXShape(e) : oxsNONE;
                o.ShapeWidth = w, o.ShapeHeight = h;
                break;
            }
            case oxkARC:
                if (!c.F64(o.StartAngle, "an arc") || !c.F64(o.EndAngle, "an arc")) return false;
                // Non-finite angles become a full turn from 0 to 2π.
                if (!std::isfinite(o.StartAngle)) o.StartAngle = 0;
                if (!std::isfinite(o.EndAngle)) o.EndAngle = 2 * M_PI;
                break;
            case oxkBITMAP: {
                std::int32_t idx;
                if (!c.I32(idx, "a bitmap object")) return false;
                // -1 means the object has no bitmap. Any other index must name a table entry that
                // decoded to a bitmap.
                if (idx < -1 || idx >= bitmaps)
                    return Fail("a bitmap object refers to entry " + std::to_string(idx) + " of a table of " +
                                std::to_string(bitmaps));
                if (idx >= 0 && !(*table)[idx])
                    return Fail("a bitmap object refers to entry " + std::to_string(idx) + ", which holds no bitmap");
                o.Bitmap = idx;
                break;
            }
            case oxkTEXT: {
                // Files before version 4 have no alignment byte, so these objects keep the default
                // alignment.
                if (version >= 4) {
                    std::uint8_t a;
                    if (!c.U8(a, "a text object")) return false;
                    o.TextAlign = a <= oxtaCenter ? TOXVTextAlign(a) : oxtaLeft;
                }
                std::string text;
                if (!c.Str(text, "a text")) return false;
                std::uint8_t hasFont;
                if (!c.U8(hasFont, "a text object")) return false;
                // Only the value 1 is followed by a font record. Any other value means the object
                // has no font.
                if (hasFont == 1) {
                    std::uint8_t rec[TOXLogFont::kSize];
                    if (!c.Bytes(rec, sizeof rec, "a font record")) return false;
                    o.Font = TOXLogFont::FromBytes(rec);
                }
                // The text is converted only after the font is read, because the code page comes
                // from the font's character set (1 when there is no font). The writer makes the
                // same choice.
                o.Text = OXCodePageToUTF8(text, OXCharSetCodePage(o.Font ? o.Font->CharSet : 1));
                break;
            }
            case oxkRULER:
                // Ruler unit and type exist only from version 5. Out-of-range codes fall back to
                // pixels and a centred quote.
                if (version >= 5) {
                    std::uint8_t u, t;
                    if (!c.U8(u, "a ruler") || !c.U8(t, "a ruler")) return false;
                    o.RulerUnit = u <= oxuNANOMETERS ? TOXUnits(u) : oxuPIXELS;
                    o.RulerType = t <= oxrtQUOTEEND ? TOXVRulerType(t) : oxrtQUOTECENTER;
                }
                break;
            default: break;
        }
        out->push_back(std::move(o));
        return true;
    }
};

// ---- writing --------------------------------------------------------------------------------

void PutI32(TStream& s, std::int32_t v) { s.WriteI32(v); }
// Writes the int32 length, then the bytes, in the form Cursor::Str reads.
void PutStr(TStream& s, const std::string& bytes) {
    s.WriteI32(std::int32_t(bytes.size()));
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
}

// Writes the version 5 layout, so the text alignment and ruler fields are always present. Bitmap
// indexes are renumbered through `bitmapMap`.
void WriteObject(TStream& s, const TOXVObject& o, const std::vector<int>& bitmapMap) {
    PutI32(s, o.x1);
    PutI32(s, o.y1);
    PutI32(s, o.x2);
    PutI32(s, o.y2);
    s.WriteU8(o.Kind);
    PutStr(s, OXUTF8ToCodePage(o.Name, 1252));
    PutI32(s, o.ID);
    PutI32(s, o.PenColor);
    s.WriteU8(o.PenStyle);
    PutI32(s, o.PenWidth);
    PutI32(s, o.BrushColor);
    s.WriteU8(o.BrushStyle);
    s.WriteU8(std::uint8_t(o.Style & oxvsAll));
    switch (o.Kind) {
        case oxkNONE:
            // An object without geometry is an empty group: the reader expects its member count.
            PutI32(s, 0);
            break;
        case oxkLINE:
            s.WriteU8(o.BeginShape);
            s.WriteU8(o.EndShape);
            PutI32(s, o.ShapeWidth);
            PutI32(s, o.ShapeHeight);
            break;
        case oxkARC:
            s.WriteF64(o.StartAngle);
            s.WriteF64(o.EndAngle);
            break;
        case oxkBITMAP:
            // Entries dropped from the packed table map to -1, as do indexes outside the map. Both
            // are read back as "no bitmap".
            PutI32(s, o.Bitmap >= 0 && o.Bitmap < int(bitmapMap.size()) ? bitmapMap[o.Bitmap] : -1);
            break;
        case oxkTEXT: {
            s.WriteU8(o.TextAlign);
            PutStr(s, OXUTF8ToCodePage(o.Text, OXCharSetCodePage(o.Font ? o.Font->CharSet : 1)));
            s.WriteU8(o.Font ? 1 : 0);
            if (o.Font) {
                std::uint8_t rec[TOXLogFont::kSize];
                o.Font->ToBytes(rec);
                s.WriteBuffer(rec, sizeof rec);
            }
            break;
        }
        case oxkRULER:
            s.WriteU8(o.RulerUnit);
            s.WriteU8(o.RulerType);
            break;
        default: break;
    }
}

}  // namespace

// "OXV" followed by a version digit from '3' to '6'.
bool OXVIsVectorFile(const std::uint8_t* data, std::size_t size) {
    return size >= 4 && data[0] == 'O' && data[1] == 'X' && data[2] == 'V' && data[3] >= '3' && data[3] <= '6';
}

// Reads the rest of the stream into memory and parses it into a local copy. `content` is replaced
// only when every step succeeds.
bool OXVParseStream(TStream& stream, TOXVFileContent& content, std::string& reason) {
    reason.clear();
    std::vector<std::uint8_t> all;
    try {
        std::int64_t left = stream.GetSize() - stream.GetPosition();
        if (left < 0) left = 0;
        all.resize(std::size_t(left));
        // The buffer is shrunk to the bytes actually read, so a short read is parsed as a shorter
        // file.
        all.resize(std::size_t(stream.Read(all.data(), left)));
    } catch (const std::exception& e) {
        reason = std::string("the vector file cannot be read: ") + e.what();
        return false;
    }
    if (!OXVIsVectorFile(all.data(), all.size())) {
        reason = "not a vector file (no OXV3 to OXV6 magic)";
        return false;
    }
    TOXVFileContent out;
    out.Magic.assign(reinterpret_cast<const char*>(all.data()), 4);
    // Version 6 files are parsed by the version 5 rules.
    out.Version = std::min(all[3] - '0', 5);
    Cursor c{all.data() + 4, all.size() - 4, &reason};
    std::int32_t length, n;
    if (!c.I32(length, "the header") || !c.F64(out.Scale, "the header")) return false;
    if (!std::isfinite(out.Scale)) return c.Fail("the calibration scale is not a finite number");
    if (!c.I32(n, "the bitmap table")) return false;
    // Every entry takes at least its 4-byte use count, so the count is bounded by the bytes left
    // divided by 4. For example, 40 bytes left allow at most 10 entries.
    if (n < 0 || std::uint64_t(n) > c.left / 4)
        return c.Fail("the bitmap table's count (" + std::to_string(n) + ") is more than the " +
                      std::to_string(c.left) + " bytes left can hold");
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t count;
        if (!c.I32(count, "the bitmap table")) return false;
        // An entry with no uses carries no PNG stream and stays a null slot. Objects that refer to
        // it are rejected at parse time.
        if (count <= 0) {
            out.Bitmaps.push_back(nullptr);
            continue;
        }
        std::size_t extent = 0;
        // The PNG's extent is measured first, so the decoder gets exactly that span and the cursor
        // then skips past it.
        if (!PngExtent(c.p, c.left, extent, reason)) return false;
        auto bmp = std::make_shared<TBitmap>();
        if (!DecodePng(c.p, extent, *bmp, reason)) {
            reason = "bitmap " + std::to_string(i) + ": " + reason;
            return false;
        }
        c.p += extent, c.left -= extent;
        out.Bitmaps.push_back(std::move(bmp));
    }
    std::vector<std::uint8_t> list;
    // Everything after the table is the zlib stream of the object list.
    if (!Inflate(c.p, c.left, list, reason)) return false;
    // The parser gets its own cursor over the inflated bytes but writes into the same reason
    // string.
    ObjectParser parser{Cursor{list.data(), list.size(), &reason}, out.Version, int(out.Bitmaps.size()), &out.Bitmaps,
                        &out.Objects, &reason};
    std::int32_t count;
    if (!parser.Count(count, "object count")) return false;
    if (!parser.List(count, 0)) return false;
    content = std::move(out);
    return true;
}

bool OXVLoadFromStream(TOXVectLayer& layer, TStream& stream, std::string* reason) {
    TOXVFileContent content;
    std::string why;
    if (!OXVParseStream(stream, content, why)) {
        if (reason) *reason = why;
        return false;
    }
    // The layer is touched only after a complete parse, so a failed load leaves it as it was.
    layer.ReplaceContent(std::move(content.Objects), std::move(content.Bitmaps), content.Scale);
    return true;
}

bool OXVLoadFromFile(TOXVectLayer& layer, const std::string& name, std::string* reason) {
    try {
        TFileStream f(name, fmOpenRead);
        return OXVLoadFromStream(layer, f, reason);
    } catch (const std::exception& e) {
        // Errors from opening the file, and any exception from loading, are turned into the
        // reason.
        if (reason) *reason = e.what();
        return false;
    }
}

void OXVSaveToStream(const TOXVectLayer& layer, TStream& stream) {
    const std::int64_t start = stream.GetPosition();
    stream.WriteBuffer("OXV5", 4);
    PutI32(stream, 0);  // the record length, written at the end
    stream.WriteF64(layer.GetScale());
    // The table packed: only entries that still hold a bitmap, renumbered.
    const auto& table = layer.Bitmaps();
    // The template object's bitmap is written with one use fewer. A template-only bitmap therefore
    // gets a count of 0 and no PNG, and reads back as a null slot.
    const int tmpl = layer.Obj(oxhTemplate).Bitmap;
    std::vector<int> map(table.size(), -1);
    std::vector<int> kept;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Builds the old-to-new index map. For example, entries 0 kept, 1 empty and 2 kept give a
        // map of {0, -1, 1} and a table of 2 entries.
        if (table[i].Count > 0 && table[i].Bitmap) {
            map[i] = int(kept.size());
            kept.push_back(int(i));
        }
    }
    PutI32(stream, std::int32_t(kept.size()));
    for (int i : kept) {
        int count = table[i].Count - (i == tmpl ? 1 : 0);
        PutI32(stream, count);
        if (count <= 0) continue;
        TIOParamsVals params;
        const TBitmap& b = *table[i].Bitmap;
        // 1-bit bitmaps are written as 1-bit PNGs. All others are written as 8-bit, three-sample
        // colour.
        params.BitsPerSample = b.PixelFormat() == pf1bit ? 1 : 8;
        params.SamplesPerPixel = b.PixelFormat() == pf1bit ? 1 : 3;
        std::atomic<bool> abort{false};
        TProgressRec progress;
        progress.Aborting = &abort;
        // WritePNGStream takes a non-const bitmap, so it is given a copy rather than the layer's
        // own.
        TBitmap copy(b);
        WritePNGStream(stream, copy, params, progress);
        // An aborted PNG write is raised as an exception, which OXVSaveToFile turns into its
        // reason.
        if (abort) throw EWriteError("a bitmap could not be written: " + progress.AbortReason);
    }
    {
        // The list is laid out in memory first and deflated in one piece.
        TMemoryStream list;
        PutI32(list, layer.ObjectsCount());
        for (int h : layer.ZOrder()) WriteObject(list, layer.Obj(h), map);
        // The compression stream writes straight into `stream` after the table.
        TCompressionStream z(TCompressionLevel::clDefault, stream);
        z.WriteBuffer(list.Bytes().data(), std::int64_t(list.Bytes().size()));
    }  // the zlib stream finishes here, before the length is taken
    const std::int64_t end = stream.GetPosition();
    // Goes back to the placeholder written after the magic. The length covers everything from the
    // magic to here, clamped to INT32_MAX, and the position is then returned to the end.
    stream.SetPosition(start + 4);
    PutI32(stream, std::int32_t(std::min<std::int64_t>(end - start, INT32_MAX)));
    stream.SetPosition(end);
}

bool OXVSaveToFile(const TOXVectLayer& layer, const std::string& name, std::string* reason) {
    try {
        // Exceptions from OXVSaveToStream, such as a failed bitmap write, end up in `reason`.
        return OXSafeWriteFile(name, [&](TStream& s) {
            OXVSaveToStream(layer, s);
            return true;
        });
    } catch (const std::exception& e) {
        if (reason) *reason = e.what();
        return false;
    }
}

}  // namespace ornel
