// Reading a TIFF's structure: directories, entry values, the header and the
// directory chain, each bounded by the bytes present.
#include "codecs/tiff/directory_internal.h"

#include <cstring>
#include <set>

namespace ornel::tiff {

int TypeSize(int type) {
    static const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type >= 1 && type <= 13 ? sizes[type] : 0;
}

bool ReadIfd(Source& src, std::uint32_t off, Ifd& ifd) {
    std::uint8_t b[2];
    if (off < 8 || !src.ReadAt(off, b, 2)) return false;
    const int n = src.U16(b);
    if (n == 0) return false;
    std::vector<std::uint8_t> raw(std::size_t(n) * 12 + 4);
    if (!src.ReadAt(std::uint64_t(off) + 2, raw.data(), raw.size())) return false;
    ifd.offset = off;
    ifd.entries.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* p = &raw[std::size_t(i) * 12];
        Entry& e = ifd.entries[std::size_t(i)];
        e.tag = src.U16(p);
        e.type = src.U16(p + 2);
        e.count = src.U32(p + 4);
        std::memcpy(e.value, p + 8, 4);
    }
    ifd.next = src.U32(&raw[std::size_t(n) * 12]);
    return true;
}

// The bytes of an entry's value in file order; false when they lie outside the data.
bool ValueBytes(Source& src, const Entry& e, std::vector<std::uint8_t>& out) {
    const std::uint64_t n = e.Bytes();
    if (TypeSize(e.type) == 0) return false;
    if (n <= 4) {
        out.assign(e.value, e.value + n);
        return true;
    }
    const std::uint32_t off = src.U32(e.value);
    if (!src.Has(off, n)) return false;
    out.resize(std::size_t(n));
    return src.ReadAt(off, out.data(), n);
}

// Integer values of an entry (BYTE, SHORT, LONG and their signed forms, IFD).
bool Values(Source& src, const Entry& e, std::vector<std::uint64_t>& out) {
    std::vector<std::uint8_t> b;
    const int size = TypeSize(e.type);
    const bool integral = e.type == tBYTE || e.type == tSHORT || e.type == tLONG || e.type == tSBYTE ||
                          e.type == tSSHORT || e.type == tSLONG || e.type == tUNDEFINED || e.type == tIFD;
    if (!integral || !ValueBytes(src, e, b)) return false;
    out.resize(e.count);
    for (std::uint32_t i = 0; i < e.count; ++i) {
        const std::uint8_t* p = &b[std::size_t(i) * std::size_t(size)];
        out[i] = size == 1 ? p[0] : size == 2 ? src.U16(p) : src.U32(p);
    }
    return true;
}

bool Value(Source& src, const Ifd& ifd, std::uint16_t tag, std::uint64_t& v) {
    const Entry* e = ifd.Find(tag);
    std::vector<std::uint64_t> vs;
    if (!e || !Values(src, *e, vs) || vs.empty()) return false;
    v = vs[0];
    return true;
}

// A RATIONAL value (numerator / denominator; a zero denominator counts as 1),
// or a SHORT or LONG one.
bool Rational(Source& src, const Ifd& ifd, std::uint16_t tag, double& v) {
    const Entry* e = ifd.Find(tag);
    if (!e || e->count == 0) return false;
    if (e->type == tRATIONAL || e->type == tSRATIONAL) {
        std::vector<std::uint8_t> b;
        if (!ValueBytes(src, *e, b)) return false;
        double num = src.U32(&b[0]), den = src.U32(&b[4]);
        if (e->type == tSRATIONAL) {
            num = double(std::int32_t(src.U32(&b[0])));
            den = double(std::int32_t(src.U32(&b[4])));
        }
        v = num / (den == 0 ? 1 : den);
        return true;
    }
    std::uint64_t i = 0;
    if (!Value(src, ifd, tag, i)) return false;
    v = double(i);
    return true;
}

// A string tag without its terminating zero bytes (so they do not pile up
// when a file is read and written again).
std::string Text(Source& src, const Ifd& ifd, std::uint16_t tag) {
    const Entry* e = ifd.Find(tag);
    std::vector<std::uint8_t> b;
    if (!e || (e->type != tASCII && e->type != tBYTE && e->type != tUNDEFINED) || !ValueBytes(src, *e, b)) return {};
    std::string s(b.begin(), b.end());
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

// ---- header and chain -----------------------------------------------------------------

namespace {

// Whether a directory at `off` looks like a page: it fits and names an image width.
bool LooksLikePage(Source& src, std::uint32_t off) {
    Ifd ifd;
    return ReadIfd(src, off, ifd) && ifd.Find(tagImageWidth) != nullptr;
}

}  // namespace

bool CheckHeader(const std::uint8_t* h, std::size_t length, Header& out, std::string* reason) {
    if (length < 8) {
        if (reason) *reason = "the TIFF header is truncated";
        return false;
    }
    if (!((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M'))) {
        if (reason) *reason = "the data are not a TIFF (no \"II\" or \"MM\" byte order mark)";
        return false;
    }
    const bool be = h[0] == 'M';
    if ((be ? kit::LoadBE16(h + 2) : kit::LoadLE16(h + 2)) == BigTIFFVersion) {
        if (reason) *reason = "BigTIFF files are not supported";
        return false;
    }
    out.bigEndian = be;
    out.first = be ? kit::LoadBE32(h + 4) : kit::LoadLE32(h + 4);
    return true;
}

bool ReadHeader(Source& src, std::uint32_t& first, std::string* reason) {
    std::uint8_t h[8];
    Header head;
    if (!CheckHeader(h, src.ReadAt(0, h, 8) ? 8 : 0, head, reason)) return false;
    src.be = head.bigEndian;
    first = head.first;
    if (src.Start() > 0) {
        src.SetBase(0);
        if (!LooksLikePage(src, first)) src.SetBase(src.Start());
    }
    return true;
}

std::vector<std::uint32_t> WalkChain(Source& src, std::uint32_t first) {
    std::vector<std::uint32_t> pages;
    std::set<std::uint32_t> seen;
    std::uint32_t off = first;
    while (off != 0 && int(pages.size()) < MaxPages && seen.insert(off).second) {
        std::uint8_t b[2];
        if (off < 8 || !src.ReadAt(off, b, 2)) break;
        const std::uint64_t n = src.U16(b);
        std::uint8_t nx[4];
        if (n == 0 || !src.ReadAt(std::uint64_t(off) + 2 + n * 12, nx, 4)) break;
        pages.push_back(off);
        off = src.U32(nx);
    }
    return pages;
}

}  // namespace ornel::tiff
