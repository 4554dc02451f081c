// The viewer with a 60-megapixel photo (9000 × 6667 JPEG, written once at
// quality 90 into the temporary folder): the time from the open to the
// first picture on the window, then one wheel step at fit and one at 100 %,
// each as the first (unfiltered) frame and the filtered (Lanczos3) frame
// that follows the filter delay, and the peak resident memory. The window
// runs on Qt's offscreen platform (no display); the frames are painted
// through the view's own path. Each figure is the median of --runs runs
// (default 3); the open is timed on a freshly built window each run.
//
//   ornel_viewer_open [--runs N] [--file PHOTO.jpg] [--size WxH]
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "apps/viewer/viewer_window.h"
#include "io/ornelio.h"

using namespace ornel;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

std::int64_t ProcKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::string(key).size());
    return 0;
}

// A photo-like picture: smooth gradients with fine texture, so the JPEG has
// the size of a real photo's rather than of a flat field.
void MakePhoto(const std::string& name) {
    TBitmap b;
    b.Allocate(9000, 6667, pf24bit);
    for (int y = 0; y < b.Height(); ++y) {
        std::uint8_t* row = b.ScanLine(y);
        for (int x = 0; x < b.Width(); ++x) {
            const unsigned n = (unsigned(x) * 2654435761u) ^ (unsigned(y) * 40503u);
            row[3 * x] = std::uint8_t(x / 40 + (n >> 28));
            row[3 * x + 1] = std::uint8_t(y / 30 + (n >> 29));
            row[3 * x + 2] = std::uint8_t((x + y) / 60 + (n >> 27));
        }
    }
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.Params.JPEG_Quality = 90;
    io.SaveToFile(name);
    if (io.Aborting) {
        std::fprintf(stderr, "cannot write %s: %s\n", name.c_str(), io.AbortReason().c_str());
        std::exit(1);
    }
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Step {
    double unfiltered = 0, filtered = 0;
};

// One wheel step in around the middle of the client: the first frame
// (unfiltered) then, once the filter delay has passed, the filtered one.
Step WheelStep(viewer::ViewerWindow& win) {
    TOrnelView& v = *win.View();
    Step s;
    const int cx = v.viewport()->width() / 2, cy = v.viewport()->height() / 2;
    const auto t0 = Clock::now();
    win.ZoomAround(cx, cy, true);
    (void)v.ClientPicture();
    const auto t1 = Clock::now();
    while (v.FilterDelay() > 0) v.AnimationTick(false);
    const auto t2 = Clock::now();
    v.Update();
    (void)v.ClientPicture();
    const auto t3 = Clock::now();
    (void)t2;
    s.unfiltered = Ms(t0, t1);
    s.filtered = Ms(t2, t3);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3, w = 1600, h = 1000;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--file" && i + 1 < argc)
            file = argv[++i];
        else if (a == "--size" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &w, &h);
        else {
            std::fprintf(stderr, "usage: ornel_viewer_open [--runs N] [--file PHOTO.jpg] [--size WxH]\n");
            return 2;
        }
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (file.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        file = std::string(tmp && *tmp ? tmp : "/tmp") + "/ornel_bench_60mp.jpg";
        std::ifstream probe(file);
        if (!probe) {
            std::printf("writing %s ...\n", file.c_str());
            MakePhoto(file);
        }
    }
    std::vector<double> open, fitU, fitF, fullU, fullF;
    double zoomFit = 0;
    int bw = 0, bh = 0;
    for (int r = 0; r < runs; ++r) {
        viewer::ViewerWindow win(false);
        win.View()->SetZoomFilter(rfLanczos3);
        win.resize(w, h);
        win.show();
        QApplication::processEvents();
        const auto t0 = Clock::now();
        if (!win.Open(QString::fromStdString(file))) return 1;
        (void)win.View()->ClientPicture();
        win.View()->viewport()->repaint();
        const auto t1 = Clock::now();
        open.push_back(Ms(t0, t1));
        zoomFit = win.View()->GetZoom();
        bw = win.View()->GetBitmap()->Width();
        bh = win.View()->GetBitmap()->Height();
        const Step a = WheelStep(win);
        fitU.push_back(a.unfiltered);
        fitF.push_back(a.filtered);
        win.ZoomTo(100);
        win.View()->SetViewXY(bw / 3, bh / 3);
        const Step b = WheelStep(win);
        fullU.push_back(b.unfiltered);
        fullF.push_back(b.filtered);
    }
    std::printf("%s: %d x %d (%.1f megapixels), window %d x %d, fit %.2f %%, median of %d runs\n", file.c_str(), bw,
                bh, bw * double(bh) / 1e6, w, h, zoomFit, runs);
    std::printf("  open until on screen          %8.1f ms\n", Median(open));
    std::printf("  wheel step at fit: unfiltered %8.1f ms, Lanczos3 %8.1f ms\n", Median(fitU), Median(fitF));
    std::printf("  wheel step at 100 %%: unfiltered %6.1f ms, Lanczos3 %8.1f ms\n", Median(fullU), Median(fullF));
    std::printf("  peak resident memory          %8.1f MB (the picture alone is %.1f MB)\n", ProcKb("VmHWM:") / 1024.0,
                bw * 3.0 * bh / 1048576);
    return 0;
}
