// Editing GIF animations: inserting and deleting frames and setting the
// looping block. Each edit builds the new file in memory, block by block
// through the shared block iterator, and hands it back only when it is complete.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "codecs/gif/blocks_internal.h"
#include "codecs/gif/gif.h"
#include "codecs/gif/writer_internal.h"
#include "codecs/kit/bytes.h"
#include "codecs/kit/codec.h"
#include "codecs/kit/reader.h"
#include "host/safewrite.h"

namespace ornel {

using namespace gif;

namespace {

bool Report(TProgressRec& progress, int percent) { return OXProgressStep(progress, percent); }

enum class HeadResult { Ok, NotGif, Truncated };

// A GIF held in memory, walked block by block; a block is copied whole, from
// its first byte to the end of its body.
class Walk {
public:
    Walk(const std::uint8_t* p, std::size_t n) : p_(p), n_(n), span_(p, std::int64_t(n)), r_(span_), blocks_(r_) {}

    // Checks the signature and copies the header (version "89a") and global
    // table; NotGif when it is not a GIF, Truncated when the table is cut short.
    HeadResult CopyHead(std::vector<std::uint8_t>& out, GifHeader& h) {
        if (CheckHeader(p_, std::int64_t(n_), h) != HeaderStatus::Ok) return HeadResult::NotGif;
        out.assign(p_, p_ + HeaderSize);
        std::memcpy(out.data() + 3, "89a", 3);
        r_.Skip(HeaderSize);
        const std::int64_t table = h.TableBytes();
        if (std::int64_t(n_) - HeaderSize < table) return HeadResult::Truncated;
        out.insert(out.end(), p_ + HeaderSize, p_ + HeaderSize + table);
        r_.Skip(table);
        return HeadResult::Ok;
    }
    Block Next() { return blocks_.Next(); }
    // Reads past the body of block `b` and copies the whole block to `out`
    // (null: drops it); false when the data end first.
    bool Finish(const Block& b, std::vector<std::uint8_t>* out) {
        if (!blocks_.SkipBody()) return false;
        if (out) out->insert(out->end(), p_ + b.start, p_ + r_.Consumed());
        return true;
    }
    // Goes back to the start of block `b`.
    void Undo(const Block& b) { r_.SeekTo(b.start); }
    // The bytes from the walk's position to the end.
    const std::uint8_t* Rest() const { return p_ + r_.Consumed(); }
    const std::uint8_t* End() const { return p_ + n_; }
    bool Has(std::size_t k) const { return n_ - std::size_t(r_.Consumed()) >= k; }

private:
    const std::uint8_t* p_;
    std::size_t n_;
    kit::SpanStream span_;
    kit::Reader r_;
    BlockIterator blocks_;
};

int InsertCore(const std::uint8_t* data, std::size_t size, TBitmap& bitmap, TIOParamsVals& params,
               TProgressRec& progress, std::vector<std::uint8_t>& out) {
    OXProgressBegin(progress, 100);
    if (Report(progress, 0)) return 0;
    Walk in(data, size);
    GifHeader h;
    const HeadResult head = in.CopyHead(out, h);
    if (head == HeadResult::NotGif) {
        OXAbort(progress, "not a GIF file (no \"GIF\" signature): the frame was not inserted");
        return 0;
    }
    if (head == HeadResult::Truncated) {
        OXAbort(progress, "the GIF global colour table is truncated: the frame was not inserted");
        return 0;
    }
    if (bitmap.Empty()) {
        OXAbort(progress, "there is no image to insert");
        return 0;
    }
    const TGIFLZWCompFunc* encode = EncoderOf(params);
    if (!encode) {
        OXAbort(progress, "no GIF LZW compressor is installed: the frame was not inserted");
        return 0;
    }
    PreparedFrame f;
    if (!PrepareFrame(bitmap, params.BitsPerSample, false, f, progress) || !CheckPosition(params, f, progress))
        return 0;
    if (Report(progress, 30)) return 0;

    // The new frame, complete, before the walk.
    std::vector<std::uint8_t> frame;
    PutGce(frame, params, f);
    PutDescriptor(frame, params, f, std::uint8_t(0x80 | (params.GIF_Interlaced ? 0x40 : 0) | (f.bits - 1)));
    PutTable(frame, f.pal);
    {
        TMemoryStream data;
        try {
            (*encode)(data, f.height, f.width, params.GIF_Interlaced, f.idx.data(), f.bits);
        } catch (const std::exception& e) {
            OXAbort(progress, std::string("the GIF image data could not be encoded: ") + e.what());
            return 0;
        }
        frame.insert(frame.end(), data.Bytes().begin(), data.Bytes().end());
    }
    f.idx = {};

    const int target = params.GIF_ImageIndex;
    int counter = 0, passed = 0;  // frames in the new file so far, and of the old one
    bool done = false;
    auto emit = [&]() {
        out.insert(out.end(), frame.begin(), frame.end());
        done = true;
        ++counter;
    };
    auto damaged = [&]() {
        OXAbort(progress, "the GIF data end inside frame " + std::to_string(passed) +
                              " or the block before it: the frame was not inserted");
        return 0;
    };
    for (;;) {
        const Block b = in.Next();
        if (b.kind == BlockKind::End) {
            // At the frame count, or past it: the frame goes last.
            if (!done) emit();
            out.push_back(Trailer);
            break;
        }
        if (b.kind == BlockKind::Truncated) return damaged();
        if (b.kind == BlockKind::Extension) {
            if (b.label == GraphicControlLabel && counter == target && !done) emit();
            if (!in.Finish(b, &out)) return damaged();
            continue;
        }
        // A first frame without a graphic control extension still gets the new frame before it.
        if (counter == target && !done) emit();
        if (!in.Finish(b, &out)) return damaged();
        ++counter;
        ++passed;
        if (counter == target && !done) {
            if (Report(progress, 70)) return 0;
            emit();
        }
    }
    if (OXAborting(progress)) return 0;
    return counter;
}

std::vector<std::uint8_t> ReadWholeStream(TStream& s) {
    std::vector<std::uint8_t> v(std::size_t(std::max<std::int64_t>(s.Remaining(), 0)));
    const std::int64_t got = v.empty() ? 0 : s.Read(v.data(), std::int64_t(v.size()));
    v.resize(std::size_t(std::max<std::int64_t>(got, 0)));
    return v;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& name) {
    TFileStream f(name, fmOpenRead);
    return ReadWholeStream(f);
}

// Replaces a file with `bytes` through a temporary beside it.
bool ReplaceFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return OXSafeWriteFile(name, [&](TStream& s) {
        std::atomic<bool> failed{false};
        SafeStreamWrite(s, failed, bytes.data(), std::int64_t(bytes.size()));
        return !failed.load();
    });
}

}  // namespace

int _InsertGifImStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    const std::int64_t start = stream.GetPosition();
    const std::vector<std::uint8_t> in = ReadWholeStream(stream);
    std::vector<std::uint8_t> out;
    const int count = InsertCore(in.data(), in.size(), bitmap, params, progress, out);
    if (OXAborting(progress)) {
        stream.SetPosition(start);
        return 0;
    }
    stream.SetPosition(start);
    SafeStreamWrite(stream, *progress.Aborting, out.data(), std::int64_t(out.size()));
    if (OXAborting(progress)) {
        OXAbort(progress, "the GIF data could not be written back");
        return 0;
    }
    stream.SetSize(start + std::int64_t(out.size()));
    Report(progress, 100);
    return count;
}

int _InsertGifIm(const std::string& fileName, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    const std::vector<std::uint8_t> in = ReadWholeFile(fileName);
    std::vector<std::uint8_t> out;
    const int count = InsertCore(in.data(), in.size(), bitmap, params, progress, out);
    if (OXAborting(progress)) return 0;
    if (!ReplaceFile(fileName, out)) {
        OXAbort(progress, "\"" + fileName + "\" could not be replaced");
        return 0;
    }
    Report(progress, 100);
    return count;
}

int _DeleteGifIm(const std::string& fileName, int index, bool save) {
    const std::vector<std::uint8_t> data = ReadWholeFile(fileName);
    Walk in(data.data(), data.size());
    std::vector<std::uint8_t> out;
    GifHeader h;
    const HeadResult head = in.CopyHead(out, h);
    if (head == HeadResult::NotGif) return 0;
    bool damaged = head == HeadResult::Truncated, removed = false;
    int counter = 0, kept = 0;
    while (!damaged) {
        const Block b = in.Next();
        if (b.kind == BlockKind::End) {
            out.push_back(Trailer);
            break;
        }
        if (b.kind == BlockKind::Truncated) {
            damaged = true;
            break;
        }
        if (b.kind == BlockKind::Extension) {
            // The graphic control extension of the frame being removed goes with it.
            const bool skip = b.label == GraphicControlLabel && counter == index;
            damaged = !in.Finish(b, skip ? nullptr : &out);
            continue;
        }
        const bool skip = counter == index;
        if (!in.Finish(b, skip ? nullptr : &out)) {
            damaged = true;
            break;
        }
        if (skip)
            removed = true;
        else
            ++kept;
        ++counter;
    }
    if (damaged) return save ? -1 : kept;
    if (save && removed && !ReplaceFile(fileName, out)) return -1;
    return kept;
}

bool _CheckGifAnimate(const std::string& fileName) {
    TFileStream f(fileName, fmOpenRead);
    kit::Reader r(f);
    std::uint8_t hb[HeaderSize];
    GifHeader h;
    if (CheckHeader(hb, r.Read(hb, HeaderSize), h) != HeaderStatus::Ok) return false;
    return r.Skip(h.TableBytes()) && r.Need(14) && std::memcmp(r.Data(), LoopBlockHead, 14) == 0;
}

bool _GifMakeAnimate(const std::string& fileName, int numLoops, int winWidth, int winHeight) {
    const std::vector<std::uint8_t> data = ReadWholeFile(fileName);
    Walk in(data.data(), data.size());
    std::vector<std::uint8_t> out;
    GifHeader h;
    if (in.CopyHead(out, h) != HeadResult::Ok) return false;
    kit::StoreLE16(out.data() + 6, std::uint32_t(std::clamp(winWidth, 0, 65535)));
    kit::StoreLE16(out.data() + 8, std::uint32_t(std::clamp(winHeight, 0, 65535)));
    // An existing looping block at the head is replaced, not repeated; one
    // whose data end early is kept as it is.
    if (in.Has(14) && std::memcmp(in.Rest(), LoopBlockHead, 14) == 0) {
        const Block b = in.Next();
        if (!in.Finish(b, nullptr)) in.Undo(b);
    }
    const std::uint8_t loop[5] = {0x03, 0x01, std::uint8_t(numLoops), std::uint8_t(numLoops >> 8), 0x00};
    out.insert(out.end(), LoopBlockHead, LoopBlockHead + 14);
    out.insert(out.end(), loop, loop + 5);
    out.insert(out.end(), in.Rest(), in.End());
    return ReplaceFile(fileName, out);
}

}  // namespace ornel
