// ornel_quality: PSNR of 256-colour reductions of a picture, by median cut
// and by NeuQuant, for the quality table (ImageMagick's own reduction is
// measured by scripts/bench.sh beside it).
//
//   ornel_quality INPUT.ppm [OUT_PREFIX]
#include <cmath>
#include <cstdio>

#include "io/ornelio.h"
#include "proc/stdquant.h"

using namespace ornel;

static double Psnr(const TBitmap& a, const TBitmap& b) {
    double se = 0;
    for (int y = 0; y < a.Height(); ++y) {
        const std::uint8_t* p = a.ScanLine(y);
        const std::uint8_t* q = b.ScanLine(y);
        for (int x = 0; x < 3 * a.Width(); ++x) se += double(p[x] - q[x]) * (p[x] - q[x]);
    }
    const double mse = se / (3.0 * a.Width() * a.Height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ornel_quality INPUT.ppm [OUT_PREFIX]\n");
        return 2;
    }
    TBitmap img;
    TOrnelIO io;
    io.SetAttachedBitmap(&img);
    io.LoadFromFile(argv[1]);
    if (io.Aborting) {
        std::fprintf(stderr, "%s: %s\n", argv[1], io.AbortReason().c_str());
        return 1;
    }
    for (int method : {oxqMedianCut, oxqNeuQuant}) {
        TBitmap q(img);
        _ConvertTo(q, 256, nullptr, nullptr, nullptr, method);
        std::printf("%s %.2f\n", method == oxqMedianCut ? "mediancut" : "neuquant", Psnr(img, q));
        if (argc > 2) {
            TOrnelIO out;
            out.SetAttachedBitmap(&q);
            out.SaveToFile(std::string(argv[2]) + (method == oxqMedianCut ? "-mediancut.ppm" : "-neuquant.ppm"));
        }
    }
    return 0;
}
