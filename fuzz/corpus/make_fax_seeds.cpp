// Writes the seeds of the fax and TIFF LZW decoder fuzz targets with the
// library's own encoders. Build and run from the repository root after a build:
//   c++ -std=c++20 -I. fuzz/corpus/make_fax_seeds.cpp -Lbuild/lib -lornel_core -o /tmp/make_fax_seeds
//   LD_LIBRARY_PATH=build/lib /tmp/make_fax_seeds
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/tiff/ccitt.h"
#include "codecs/tiff/lzw.h"
#include "host/stream.h"

using namespace ornel;
using Bytes = std::vector<std::uint8_t>;

// A small page: strokes, a long run, a row starting black; 1 = black.
static std::vector<Bytes> Page(int w, int h) {
    std::vector<Bytes> rows(std::size_t(h), Bytes(std::size_t((w + 7) / 8), 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((y % 6 < 3 && x % 9 < 4 && (x / 9 + y) % 3) || (y == 2 && x < w / 2) || (y % 7 == 5 && x == 0))
                rows[std::size_t(y)][std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
    return rows;
}

static Bytes Bytes_(TMemoryStream& s) {
    Bytes out(std::size_t(s.GetSize()));
    s.SetPosition(0);
    if (!out.empty()) s.ReadBuffer(out.data(), std::int64_t(out.size()));
    return out;
}

// Header: width (2 bytes, big-endian), then fill order 1 and the row cap.
static void Save(const std::string& name, int w, const Bytes& coded) {
    std::ofstream f(name, std::ios::binary);
    const char head[3] = {char((w - 1) >> 8), char((w - 1) & 0xFF), 0};
    f.write(head, 3);
    f.write(reinterpret_cast<const char*>(coded.data()), std::streamsize(coded.size()));
}

int main() {
    for (int w : {45, 200}) {
        const auto page = Page(w, 16);
        TMemoryStream mh, g3, g32d, g4;
        bool ab = false;
        std::uint8_t p1 = 0, p2 = 0, p3 = 0;
        int b1 = 0, b2 = 0, b3 = 0;
        std::vector<std::uint8_t> r2, r3;
        for (const Bytes& r : page) {
            CCITTHuffmanPutLine(r.data(), w, mh, ab);
            CCITTHuffmanPutLineG3(r.data(), w, g3, p1, b1, ab);
            CCITTHuffmanPutLineG32D(r.data(), w, g32d, p2, b2, r2, ab);
            CCITTHuffmanPutLineG4(r.data(), w, g4, p3, b3, r3, ab);
        }
        CCITTHuffmanPutLineG3(nullptr, 0, g3, p1, b1, ab);
        CCITTHuffmanPutLineG32D(nullptr, 0, g32d, p2, b2, r2, ab);
        CCITTHuffmanPutLineG4(nullptr, 0, g4, p3, b3, r3, ab);
        const std::string sw = std::to_string(w);
        Save("fuzz/corpus/ccitt_mh_fuzz/page" + sw, w, Bytes_(mh));
        Save("fuzz/corpus/ccitt_g3_fuzz/page" + sw, w, Bytes_(g3));
        Save("fuzz/corpus/ccitt_2d_fuzz/g32d" + sw, w, Bytes_(g32d));
        Save("fuzz/corpus/ccitt_2d_fuzz/g4" + sw, w, Bytes_(g4));
    }
    // LZW: the first byte is the row length − 1.
    for (int len : {16, 200}) {
        TMemoryStream s;
        void* state = nullptr;
        Bytes row(static_cast<std::size_t>(len));
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < len; ++x)
                row[std::size_t(x)] = std::uint8_t(y < 10 ? x * y / 3 : (x * 37 + y * 11) % 251);
            TIFFLZWEncodeRow(row.data(), len, s, state);
        }
        TIFFLZWEncodeRow(nullptr, 0, s, state);
        Bytes strip = Bytes_(s);
        strip.insert(strip.begin(), std::uint8_t(len - 1));
        std::ofstream f("fuzz/corpus/tifflzw_fuzz/rows" + std::to_string(len), std::ios::binary);
        f.write(reinterpret_cast<const char*>(strip.data()), std::streamsize(strip.size()));
    }
    return 0;
}
