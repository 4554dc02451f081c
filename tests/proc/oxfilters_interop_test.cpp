// Convolution against an independent NumPy implementation of the formula:
// 64-bit sums over the 3 × 3 neighbourhood with the image's edge pixels
// repeated, the quotient truncated toward zero, clamped to 0..255.
#include <gtest/gtest.h>

#include "host/color.h"
#include "proc/oxfilters.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

// The script takes the input and output PPM paths, nine kernel values and the divisor as
// arguments, with divisor 0 read as 1. The header is split into magic, width, height and maximum;
// the rest is the pixel data. Python's // floors, so the sign is split off first to truncate
// toward zero: −7 by 2 gives −3, not −4.
const char* kScript = R"PY(
import sys, numpy as np
src, dst = sys.argv[1], sys.argv[2]
k = np.array([int(v) for v in sys.argv[3:12]], dtype=np.int64).reshape(3, 3)
d = int(sys.argv[12]) or 1
data = open(src, 'rb').read()
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
img = np.frombuffer(parts[4][:w * h * 3], dtype=np.uint8).reshape(h, w, 3).astype(np.int64)
p = np.pad(img, ((1, 1), (1, 1), (0, 0)), mode='edge')
s = np.zeros_like(img)
for dy in range(3):
    for dx in range(3):
        s += k[dy, dx] * p[dy:dy + h, dx:dx + w]
q = np.sign(s) * np.sign(d) * (np.abs(s) // abs(d))
out = np.clip(q, 0, 255).astype(np.uint8)
open(dst, 'wb').write(b'P6 %d %d 255\n' % (w, h) + out.tobytes())
)PY";

// An image with hard edges in every channel.
TBitmap Edges(int w, int h) {
    // Every third band of 5 × 4 blocks gets red 250, green (x·37) & 255 and blue 5. Outside those
    // bands the diagonal turns white, so strong edges appear in each channel.
    TBitmap b = TestImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x / 5 + y / 4) % 3 == 0)
                b.SetPixel(x, y, RGB2TColor(250, (x * 37) & 255, 5));
            else if (x == y)
                b.SetPixel(x, y, clWhite);
    return b;
}

}  // namespace

TEST(OxFiltersInterop, ConvolutionEqualsNumPyForEveryPresetAndUserKernels) {
    const std::string script = TempPath(".py");
    WriteFile(script, kScript);
    const TBitmap src = Edges(61, 43);
    const std::string in = TempPath(".ppm");
    WritePPMForTest(in, src);
    std::vector<TGraphFilter> kernels(OXFiltPres.begin(), OXFiltPres.end());
    // Beyond the presets come a mixed-sign kernel, one with 32-bit extreme weights whose sums need
    // 64 bits, and one with a negative divisor.
    kernels.push_back({{3, -7, 2, 0, 11, -1, 5, 5, -9}, 4});
    kernels.push_back({{INT32_MAX, INT32_MIN, 1, 1, INT32_MAX, 1, INT32_MIN, 0, 1}, 987654321});
    kernels.push_back({{1, 2, 3, 4, 5, 6, 7, 8, 9}, -13});
    for (std::size_t i = 0; i < kernels.size(); ++i) {
        const TGraphFilter& f = kernels[i];
        // The script runs through /usr/bin/python3, so the test needs that interpreter with NumPy
        // installed.
        std::string cmd = "/usr/bin/python3 " + script + " " + in + " ";
        const std::string out = TempPath(".ppm");
        cmd += out;
        for (int v : f.Values) cmd += " " + std::to_string(v);
        cmd += " " + std::to_string(f.Divisor);
        std::string log;
        // stderr is merged into the log so that a script failure shows its message.
        ASSERT_EQ(RunCmd(cmd + " 2>&1", &log), 0) << log;
        TBitmap expect, got(src);
        ASSERT_TRUE(ReadPPMForTest(out, expect));
        TProgressRec rec;
        // The whole image is filtered, with edge repetition covering the border pixels, to match
        // the script's padding.
        _ApplyFilter(got, f, 0, 0, got.Width(), got.Height(), rec);
        EXPECT_EQ(CompareImages(got, expect), "") << "kernel " << i;
    }
}
