// Editing multi-page TIFFs: inserting a page (written at the end of the file
// and linked into the chain only once it is complete), deleting one (the file
// rebuilt without it), and the same on files through a replacement beside them.
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "codecs/kit/bytes.h"
#include "codecs/tiff/directory_internal.h"
#include "codecs/tiff/tiff.h"
#include "codecs/tiff/writer_internal.h"
#include "host/safewrite.h"

namespace ornel::tiff {

// Appends the new page after everything already in the stream and only then points one existing
// 4-byte link at it, so the chain is left unchanged if writing the page fails. The link is either
// the header's first-page field or the next-directory field of the page before the insertion
// point. Offsets are relative to src.Base(). Returns the new page count, or 0 after reporting the
// reason through progress.
int InsertPage(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    const std::int64_t start = stream.GetPosition();
    Source src(stream, 0);
    std::uint32_t first = 0;
    std::string reason;
    if (!ReadHeader(src, first, &reason)) {
        OXAbort(progress, reason);
        return 0;
    }
    const std::vector<std::uint32_t> pages = WalkChain(src, first);
    const int count = int(pages.size());
    const int index = params.TIFF_ImageIndex;
    // The link that will lead to the new page, and the page it leads to now.
    std::uint64_t link = 4;
    std::uint32_t old = 0;
    // Picks which link to redirect. Example with 3 pages: index 1 redirects page 0's link; index
    // -1 or 3 (append) redirects page 2's link; index 0 takes the else branch and keeps the header
    // link at 4. With no pages and index above 0, before becomes -1, so the header link is still
    // used.
    if (index > 0 || (index < 0 && count > 0) || (count > 0 && index >= count)) {
        const int before = (index < 0 || index >= count) ? count - 1 : index - 1;
        std::uint8_t b[2];
        if (before >= 0) {
            // Reads only the 2-byte entry count of the preceding directory, which is all that is
            // needed to find where its next-directory field sits.
            if (!src.ReadAt(pages[std::size_t(before)], b, 2)) {
                OXAbort(progress, "the TIFF page directory is truncated");
                return 0;
            }
            // The next-directory field follows the 2-byte count and 12 bytes per entry. Example: a
            // directory at 1000 with 10 entries has its link at 1000 + 2 + 120 = 1122.
            link = std::uint64_t(pages[std::size_t(before)]) + 2 + std::uint64_t(src.U16(b)) * 12;
        }
        // Only an insertion in front of an existing page has a page to continue to. Appending
        // keeps old at 0, so the new page ends the chain.
        if (index >= 0 && index < count) old = pages[std::size_t(index)];
    } else if (count > 0) {
        old = pages[0];
    }
    stream.Seek(0, soEnd);
    const std::uint32_t ifd = WritePage(stream, src.Base(), src.be, old, bitmap, params, progress);
    if (!ifd) {
        // Puts the position back where the call found it. The link has not been rewritten yet, so
        // the old chain still holds.
        stream.SetPosition(start);
        return 0;
    }
    std::uint8_t v[4];
    // The link is written in the file's own byte order, taken from the header.
    Store32(v, ifd, src.be);
    stream.SetPosition(src.Base() + std::int64_t(link));
    SafeStreamWrite(stream, *progress.Aborting, v, 4);
    // SafeStreamWrite signals a failed write through the abort flag, so the flag is checked here
    // rather than a return value.
    if (OXAborting(progress)) {
        OXAbort(progress, "the TIFF page could not be linked into the file");
        return 0;
    }
    return count + 1;
}

}  // namespace ornel::tiff

namespace ornel {

using namespace tiff;

// ---- deleting ------------------------------------------------------------------------------

namespace {

// Tags whose values are offsets to data this rewrite does not follow (other
// directories, old-style JPEG data, free space): dropped from the pages kept,
// so nothing points into bytes the new file no longer holds.
bool DropsOnRewrite(std::uint16_t tag) {
    // Sub-directory, EXIF, GPS and interoperability pointers, old-style JPEG data and free-space
    // lists all hold offsets into the old file, so copying them unchanged would leave them
    // pointing at the wrong bytes.
    return tag == tagSubIFDs || tag == tagExifIFD || tag == tagGPSIFD || tag == tagInteropIFD ||
           tag == tagJPEGIFOffset || tag == tagJPEGIFByteCount || tag == tagFreeOffsets || tag == tagFreeByteCounts;
}

// Builds the file without page `index` into `out` (offsets from `outBase`,
// the position of out[0] relative to the offsets' base). False: damaged.
bool RebuildWithout(Source& src, const std::vector<std::uint32_t>& pages, int index, std::int64_t outBase,
                    std::vector<std::uint8_t>& out) {
    // Lays out the new file in order: the header's 4 bytes, the first-directory link, then for
    // each kept page its chunks, its out-of-line values and its directory. Each directory's next
    // link starts at 0 and is patched when the following directory is placed. Every offset is made
    // word-aligned by a padding byte.
    const bool be = src.be;
    auto put16 = [&](unsigned v) {
        std::uint8_t t[2];
        be ? kit::StoreBE16(t, v) : kit::StoreLE16(t, v);
        out.insert(out.end(), t, t + 2);
    };
    auto put32 = [&](std::uint32_t v) {
        std::uint8_t t[4];
        Store32(t, v, be);
        out.insert(out.end(), t, t + 4);
    };
    // The offset a byte appended now will have in the rebuilt file. Example: with outBase 0 and 7
    // bytes built, here() is 7, which is odd, so align() adds one zero byte first.
    auto here = [&]() -> std::uint64_t { return std::uint64_t(outBase) + out.size(); };
    auto align = [&] {
        if (here() & 1) out.push_back(0);
    };
    out.clear();
    std::uint8_t h[4];
    // The byte-order mark and magic number are copied as they stand, so every value read through
    // src keeps its meaning in the output.
    if (!src.ReadAt(0, h, 4)) return false;
    out.insert(out.end(), h, h + 4);
    // Index in out of the link that the next kept directory must fill in. It starts at the
    // header's first-directory field.
    std::size_t link = out.size();
    put32(0);
    for (int i = 0; i < int(pages.size()); ++i) {
        if (i == index) continue;
        Ifd ifd;
        if (!ReadIfd(src, pages[std::size_t(i)], ifd)) return false;
        const bool tiled = ifd.Find(tagTileOffsets) != nullptr;
        const Entry* offE = ifd.Find(tiled ? tagTileOffsets : tagStripOffsets);
        const Entry* cntE = ifd.Find(tiled ? tagTileByteCounts : tagStripByteCounts);
        std::vector<std::uint64_t> offs, cnts;
        // A page with offsets needs byte counts for every chunk. A page without an offsets tag
        // copies no image data.
        if (offE && (!cntE || !Values(src, *offE, offs) || !Values(src, *cntE, cnts) || cnts.size() < offs.size()))
            return false;
        // The image data, chunk by chunk.
        std::vector<std::uint32_t> newOffs(offs.size());
        for (std::size_t k = 0; k < offs.size(); ++k) {
            if (!src.Has(offs[k], cnts[k])) return false;
            align();
            // TIFF offsets here are 32-bit, so a rebuilt file whose data would pass 4 GiB is given
            // up as a failure.
            if (here() > 0xFFFFFFFFull) return false;
            newOffs[k] = std::uint32_t(here());
            const std::size_t at = out.size();
            // The buffer is grown first and the chunk is read straight into it, avoiding a second
            // copy.
            out.resize(at + std::size_t(cnts[k]));
            if (!src.ReadAt(offs[k], out.data() + at, cnts[k])) return false;
        }
        // The values that do not fit in their entries.
        std::vector<Entry> kept;
        std::vector<std::uint8_t> bytes;
        for (Entry e : ifd.entries) {
            // An entry of unknown type is dropped, since its value size, and so whether it holds
            // an offset, cannot be known.
            if (DropsOnRewrite(e.tag) || TypeSize(e.type) == 0) continue;
            if (offE && e.tag == offE->tag) {
                e.type = tLONG;
                e.count = std::uint32_t(newOffs.size());
                // A single offset fits in the entry's 4 value bytes. Several are written out as an
                // array and the entry points at it.
                if (newOffs.size() == 1) {
                    Store32(e.value, newOffs[0], be);
                } else {
                    align();
                    Store32(e.value, std::uint32_t(here()), be);
                    for (std::uint32_t o : newOffs) put32(o);
                }
            } else if (!e.Inline()) {
                if (!ValueBytes(src, e, bytes)) return false;
                align();
                Store32(e.value, std::uint32_t(here()), be);
                out.insert(out.end(), bytes.begin(), bytes.end());
            }
            kept.push_back(e);
        }
        align();
        // The directory's own offset must fit in 32 bits; the small margin below the limit is
        // checked before anything is written.
        if (here() > 0xFFFFFFF0ull) return false;
        const std::uint32_t at = std::uint32_t(here());
        put16(unsigned(kept.size()));
        for (const Entry& e : kept) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            out.insert(out.end(), e.value, e.value + 4);
        }
        // Fills the previous link (the header field or the last directory's next field) with this
        // directory's offset. A fresh zero link then follows, so the last kept page ends the
        // chain.
        Store32(&out[link], at, be);
        link = out.size();
        put32(0);
    }
    return true;
}

}  // namespace

// Returns the page count the file had before the deletion; returns it unchanged, without writing,
// when index is out of range. Returns 0 for an unreadable header and -1 for a damaged page or an
// exception. Everything is rebuilt in memory first, so a failure leaves the stream unchanged.
int _DeleteTIFFImStream(TStream& stream, int index) {
    try {
        const std::int64_t start = stream.GetPosition();
        Source src(stream, 0);
        std::uint32_t first = 0;
        if (!ReadHeader(src, first, nullptr)) return 0;
        const std::vector<std::uint32_t> pages = WalkChain(src, first);
        const int count = int(pages.size());
        if (index < 0 || index >= count) return count;
        std::vector<std::uint8_t> out;
        // out[0] will be written at stream position start. Its offset relative to the base that
        // the file's offsets count from is therefore start - src.Base().
        if (!RebuildWithout(src, pages, index, start - src.Base(), out)) return -1;
        stream.SetPosition(start);
        stream.WriteBuffer(out.data(), std::int64_t(out.size()));
        // The rebuilt file is usually shorter than the old one, and the leftover tail would
        // otherwise stay behind it.
        stream.SetSize(start + std::int64_t(out.size()));
        return count;
    } catch (const std::exception&) {
        return -1;
    }
}

// ---- files -------------------------------------------------------------------------------

namespace {

// Copies in 1 MiB pieces until Read returns 0 or less. Returns false only when a write is short.
bool CopyStream(TStream& from, TStream& to) {
    std::vector<std::uint8_t> buf(std::size_t(1) << 20);
    for (;;) {
        const std::int64_t n = from.Read(buf.data(), std::int64_t(buf.size()));
        if (n <= 0) return true;
        if (to.Write(buf.data(), n) != n) return false;
    }
}

}  // namespace

int _InsertTIFFIm(const std::string& fileName, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    std::atomic<bool> localAbort{false};
    // Gives OXAborting and the writers a flag to test during this call when the caller supplied
    // none.
    if (!progress.Aborting) progress.Aborting = &localAbort;
    int count = 0;
    try {
        TFileStream in(fileName, fmOpenRead);
        // The new file is the old one with the page added at its end; it
        // replaces the old one only when complete.
        const bool ok = OXSafeWriteFile(fileName, [&](TStream& out) {
            // The copy is made before the page is written, so TIFFWriteStream sees the whole old
            // file in out.
            if (!CopyStream(in, out)) return false;
            out.SetPosition(0);
            count = TIFFWriteStream(out, true, bitmap, params, progress);
            // A false result makes OXSafeWriteFile leave the original file as it was.
            return count > 0 && !OXAborting(progress);
        });
        if (!ok) {
            // A failure already reported through progress keeps its own message; only a silent
            // failure gets this one.
            if (!OXAborting(progress)) OXAbort(progress, "\"" + fileName + "\" could not be replaced");
            return 0;
        }
    } catch (const std::exception& e) {
        OXAbort(progress, std::string("\"") + fileName + "\" could not be opened (" + e.what() + ")");
        return 0;
    }
    return count;
}

// Works on an in-memory copy, so the file itself is only touched through OXSafeWriteFile. Returns
// the same values as _DeleteTIFFImStream, or -1 when the replacement cannot be written.
int _DeleteTIFFIm(const std::string& fileName, int index) {
    try {
        TMemoryStream m;
        m.LoadFromFile(fileName);
        m.SetPosition(0);
        const int count = _DeleteTIFFImStream(m, index);
        // Nothing was removed in these cases, so the file is not rewritten.
        if (count <= 0 || index < 0 || index >= count) return count;
        const bool ok =
            OXSafeWriteFile(fileName, [&](TStream& out) { return out.Write(m.Memory(), m.GetSize()) == m.GetSize(); });
        return ok ? count : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

// Returns 0 when the file cannot be opened or reading it throws.
int _EnumTIFFIm(const std::string& fileName) {
    try {
        TFileStream f(fileName, fmOpenRead);
        return _EnumTIFFImStream(f);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace ornel
