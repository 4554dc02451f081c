// Writes the seed corpus of the metafile fuzz target with the tests' metafile writer.
// From the repository root: g++ -std=c++20 -I tests fuzz/corpus/make_metafile_seeds.cpp -o /tmp/seeds && /tmp/seeds
#include <fstream>
#include "support/metafile.h"
using namespace ornel::test;
// The stream is opened in binary mode so the bytes of d are written unchanged, and it closes at
// the end of the statement.
static void Save(const std::string& name, const std::string& d) { std::ofstream(name, std::ios::binary) << d; }
int main() {
    // The writer's methods chain; Words pairs a record number with a list of values, so kinds
    // without a named method still get records.
    WmfWriter w;
    w.Pen(0, 3, 0xFF).Select(0).Brush(2, 0xFF0000, 4).Select(1).Words(0x0106, {2});
    w.Words(0x0103, {8}).Words(0x020B, {0, 0}).Words(0x020C, {200, 200});
    w.Rectangle(10, 10, 60, 40).Ellipse(70, 10, 150, 80).Words(0x061C, {20, 20, 190, 190, 100, 100});
    w.Words(0x0817, {50, 10, 50, 90, 90, 90, 10, 10}).Words(0x081A, {50, 10, 50, 90, 190, 90, 110, 10});
    w.Polygon({{0, 0}, {100, 20}, {30, 90}, {80, 100}}).Polygon({{5, 5}, {50, 50}, {90, 5}}, 0x0325);
    // An empty list gives a record carrying no values.
    w.Words(0x001E, {}).Words(0x0416, {150, 150, 20, 20}).Words(0x0415, {150, 40, 20, 20});
    w.Words(0x0214, {0, 0}).Words(0x0213, {199, 199}).Words(0x0127, {-1});
    w.Words(0x0209, {0x00FF, 0})
        .Words(0x012E, {24})
        .Words(0x02FB, {-20, 0, 0, 0, 700, 0x0101, 0, 0, 0, 'A' | ('r' << 8), 'i' | ('a' << 8), 'l'});
    w.Select(2).Words(0x0521, {5, 'H' | ('e' << 8), 'l' | ('l' << 8), 'o', 100, 20});
    std::string p;
    // Bytes takes a raw payload: here a 32-bit value, a 16-bit zero and eight 16-bit numbers,
    // followed by a 2 by 2 bitmap from Dib24.
    Put32(p, 0x00CC0020);
    Put16(p, 0);
    for (int v : {2, 2, 0, 0, 40, 40, 120, 120}) Put16(p, v);
    w.Bytes(0x0F43, p + Dib24(2, 2, {0xFF, 0xFF00, 0xFF0000, 0}));
    w.Words(0x01F0, {0}).Words(0x041F, {0xFF, 0, 5, 5});
    // The same records are saved twice, built once with the extra arguments and once with false
    // alone, so both forms are seeded.
    Save("fuzz/corpus/metafile_fuzz/drawing.wmf", w.Build(true, 0, 0, 200, 200, 96));
    Save("fuzz/corpus/metafile_fuzz/plain.wmf", w.Build(false));
    // A second, shorter writer gives a third seed.
    WmfWriter nowin;
    nowin.Pen(0, 1, 0).Select(0).Rectangle(5, 5, 50, 30).Ellipse(20, 20, 70, 60);
    Save("fuzz/corpus/metafile_fuzz/nowindow.wmf", nowin.Build(false));
    EmfWriter e;
    e.Values(39, {1, 0, 0xFF, 0}).Values(37, {1}).Values(38, {2, 0, 4, 0, 0xFF0000}).Values(37, {2});
    // F lets float values stand among the integer ones.
    e.Values(35, {EmfWriter::F(1.5f), EmfWriter::F(0.3f), EmfWriter::F(-0.3f), EmfWriter::F(1.5f), EmfWriter::F(10),
                  EmfWriter::F(5)});
    e.Values(43, {0, 0, 40, 30}).Values(42, {10, 10, 60, 50}).Values(44, {5, 5, 70, 70, 10, 10});
    e.Values(36, {0, 0, 0, 0, 0, 0, 1}).Values(17, {8}).Values(9, {100, 100}).Values(11, {90, 90});
    e.Values(59, {})
        .Values(27, {10, 10})
        .Values(54, {80, 10})
        .Values(54, {40, 80})
        .Values(61, {})
        .Values(60, {})
        .Values(63, {});
    // Two 16-bit numbers are packed into each value, the first in the low half: 50 | (5 << 16)
    // holds 50 and 5.
    e.Values(86, {0, 0, 0, 0, 3, (5 | (5 << 16)), (50 | (5 << 16)), (25 | (50 << 16))});
    e.Values(91, {0, 0, 0, 0, 2, 6, 3, 3, (1 | (1 << 16)), (9 | (1 << 16)), (5 | (9 << 16)), (2 | (2 << 16)),
                  (8 | (2 << 16)), (5 | (8 << 16))});
    e.Values(2, {0, 0, 0, 0, 4, 0, 0, 30, 60, 60, 60, 90, 0});
    e.Values(33, {}).Values(30, {10, 10, 50, 50}).Values(45, {0, 0, 80, 80, 80, 40, 0, 40}).Values(34, {-1});
    std::string t;
    for (int i = 0; i < 4; ++i) Put32(t, 0);
    // The comma operator sequences these calls left to right, so the values land in the order
    // written.
    Put32(t, 1), Put32(t, 0), Put32(t, 0), Put32(t, 5), Put32(t, 5), Put32(t, 3), Put32(t, 76), Put32(t, 2);
    for (int i = 0; i < 4; ++i) Put32(t, i * 10);
    Put32(t, 0);
    Put16(t, 'A');
    Put16(t, 'b');
    Put16(t, 'c');
    e.Bytes(84, t);
    const std::string dib = Dib24(2, 2, {0xFF, 0xFF00, 0xFF0000, 0});
    std::string s;
    for (int i = 0; i < 4; ++i) Put32(s, 0);
    for (int v : {10, 10, 0, 0, 2, 2}) Put32(s, v);
    // One value is taken from dib's length less 40 rather than written as a fixed number.
    Put32(s, 80), Put32(s, 40), Put32(s, 120), Put32(s, std::int64_t(dib.size() - 40)), Put32(s, 0),
        Put32(s, 0x00660046), Put32(s, 30), Put32(s, 30);
    e.Bytes(81, s + dib);
    Save("fuzz/corpus/metafile_fuzz/drawing.emf", e.Build(0, 0, 2646, 2646));
}
