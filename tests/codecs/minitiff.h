// A one-strip little-endian TIFF written field by field, and the strip read
// back out of a TIFF that libtiff's tiffcp wrote, so the coders' data can be
// handed to libtiff and taken from it without our TIFF codec in between.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ornel::test {

// Tag → value for SHORT/LONG entries of count 1; the strip is stored right
// after the 8-byte header, the IFD after it.
inline std::string MiniTIFF(const std::map<int, std::uint32_t>& tags, const std::vector<std::uint8_t>& strip) {
    std::map<int, std::uint32_t> all = tags;
    all[273] = 8;
    all[279] = std::uint32_t(strip.size());
    std::string f = "II*";
    f.push_back(0);
    auto u16 = [&](std::uint32_t v) { f.push_back(char(v & 0xFF)), f.push_back(char(v >> 8)); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const std::uint32_t ifd = std::uint32_t(8 + strip.size() + (strip.size() & 1));
    u32(ifd);
    f.append(strip.begin(), strip.end());
    if (strip.size() & 1) f.push_back(0);
    u16(std::uint32_t(all.size()));
    for (auto [tag, value] : all) {
        u16(std::uint32_t(tag));
        u16(4);  // LONG
        u32(1);
        u32(value);
    }
    u32(0);
    return f;
}

// The tags (count 1) of the first IFD and the bytes of its only strip; false
// when the file is not a little-endian one-strip TIFF.
inline bool ReadMiniTIFF(const std::string& f, std::map<int, std::uint32_t>& tags, std::vector<std::uint8_t>& strip) {
    auto at = [&](std::size_t o, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(f.at(o + std::size_t(i)));
        return v;
    };
    if (f.size() < 8 || f[0] != 'I' || f[1] != 'I') return false;
    const std::size_t ifd = at(4, 4);
    const std::uint32_t n = at(ifd, 2);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        const std::uint32_t type = at(e + 2, 2), count = at(e + 4, 4);
        if (count == 1 && (type == 3 || type == 4)) tags[int(at(e, 2))] = type == 3 ? at(e + 8, 2) : at(e + 8, 4);
    }
    if (!tags.count(273) || !tags.count(279)) return false;
    strip.assign(f.begin() + std::ptrdiff_t(tags[273]), f.begin() + std::ptrdiff_t(tags[273] + tags[279]));
    return true;
}

}  // namespace ornel::test
