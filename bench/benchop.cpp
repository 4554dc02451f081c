// ornel_benchop: times one library operation on an image already in memory,
// for the side-by-side comparison with peers. Reads a binary PPM (P6),
// repeats the operation and prints the best time in milliseconds.
//
//   ornel_benchop OP INPUT.ppm [REPEAT]
//   ornel_benchop read FILE [REPEAT] [NAME=VALUE]...       (prints ms and peak memory / decoded size)
//   ornel_benchop write.EXT FILE [REPEAT] [NAME=VALUE]...  (writes FILE's image as EXT)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "bench/benchops.h"
#include "io/ornelio.h"
#include "params/paramnames.h"
#include "host/bitmap.h"

using namespace ornel;

namespace {

// Reads a binary PPM with maxval 255 into a 24-bit bitmap. It returns false when the file can't be
// opened, the header doesn't parse, or the maxval is anything else.
bool ReadPPM(const char* name, TBitmap& bmp) {
    FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    int w = 0, h = 0, maxv = 0;
    // Each space in the format matches any run of whitespace, so a header such as "P6\n640
    // 480\n255\n" parses with w = 640, h = 480 and maxv = 255.
    if (std::fscanf(f, "P6 %d %d %d", &w, &h, &maxv) != 3 || maxv != 255) {
        std::fclose(f);
        return false;
    }
    // Consumes the single whitespace byte after the maxval. Without it, every row would start one
    // byte early and its channels would shift.
    std::fgetc(f);
    bmp.Allocate(w, h, pf24bit);
    // One row buffer is reused for every scan line; a width of 4000 gives 12000 bytes.
    std::string row(size_t(w) * 3, '\0');
    for (int y = 0; y < h; ++y) {
        if (std::fread(row.data(), 1, row.size(), f) != row.size()) break;
        std::uint8_t* d = bmp.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            // PPM stores R, G, B. The scan line gets them reversed: the file's third byte goes
            // first and its first byte goes last.
            d[3 * x] = std::uint8_t(row[3 * x + 2]);
            d[3 * x + 1] = std::uint8_t(row[3 * x + 1]);
            d[3 * x + 2] = std::uint8_t(row[3 * x]);
        }
    }
    std::fclose(f);
    return true;
}

}  // namespace

// Peak resident memory of the process so far, in bytes.
std::int64_t PeakRss() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // getrusage reports ru_maxrss in kilobytes on Linux, hence the factor 1024.
    return std::int64_t(u.ru_maxrss) * 1024;
}

// Serves "read" and "write.EXT". argv[3] gives the repeat count, 5 by default. It is clamped to at
// least 1, so a non-numeric count, which atoi turns into 0, still runs once.
int Codec(int argc, char** argv) {
    const std::string op = argv[1], file = argv[2];
    const int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    // Starts far above any real time, so the first repetition's time always replaces it.
    double best = 1e300;
    // The baseline is taken before any decode, so the printed ratio counts only the growth of the
    // peak during the reads.
    const std::int64_t before = PeakRss();
    if (op == "read") {
        std::int64_t decoded = 0;
        // Each repetition decodes into a new bitmap through a new TOrnelIO, with the NAME=VALUE
        // settings applied again.
        for (int i = 0; i < repeat; ++i) {
            TBitmap b;
            TOrnelIO io;
            io.SetAttachedBitmap(&b);
            // NAME=VALUE arguments set the record before reading (JPEG_Scale=ioJPEG_HALF …).
            for (int k = 4; k < argc; ++k) {
                const std::string kv = argv[k];
                std::string err;
                // Splits at the first '='. For example, "JPEG_Scale=ioJPEG_HALF" gives the name
                // "JPEG_Scale" and the value "ioJPEG_HALF". A rejected setting exits with 2, the
                // same code as the usage errors, while a failed read exits with 1.
                if (!OXSetParamByName(io.Params, kv.substr(0, kv.find('=')), kv.substr(kv.find('=') + 1), err)) {
                    std::fprintf(stderr, "%s\n", err.c_str());
                    return 2;
                }
            }
            // Only LoadFromFile lies between the two timestamps; building the objects and setting
            // the parameters are not timed.
            const auto t0 = std::chrono::steady_clock::now();
            io.LoadFromFile(file);
            const auto t1 = std::chrono::steady_clock::now();
            if (io.Aborting) {
                std::fprintf(stderr, "%s: %s\n", file.c_str(), io.AbortReason().c_str());
                return 1;
            }
            // Taken from the last repetition; every repetition reads the same file with the same
            // settings.
            decoded = b.ImageSize();
            best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        // Prints the best time and the peak growth per decoded byte. For example, a peak that grew
        // by 60 MB for a 30 MB decoded image prints 2.00. The peak is a high-water mark, so the
        // largest repetition decides it.
        std::printf("%.1f %.2f\n", best, double(PeakRss() - before) / double(decoded));
        return 0;
    }
    // The write path loads the file once, outside the timing. The NAME=VALUE settings are applied
    // after the load, so they are the last values written into the record before saving.
    TBitmap b;
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.LoadFromFile(file);
    for (int i = 4; i < argc; ++i) {
        const std::string kv = argv[i];
        std::string err;
        if (!OXSetParamByName(io.Params, kv.substr(0, kv.find('=')), kv.substr(kv.find('=') + 1), err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 2;
        }
    }
    // substr(6) drops the "write." prefix. The op "write.png" on "a.ppm" writes "a.ppm.out.png".
    const std::string out = file + ".out." + op.substr(6);
    for (int i = 0; i < repeat; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        // Every repetition writes the same output path again.
        io.SaveToFile(out);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    // The output file is removed before the result is printed.
    std::remove(out.c_str());
    std::printf("%.1f\n", best);
    // The exit status depends only on Aborting as it stands after the last save.
    return io.Aborting ? 1 : 0;
}

// GIF animations: "gif-frames FILE" reads every frame; "gif-animate FILE"
// reads every frame, then times building the same animation through the
// insert operation (first frame written, each later one inserted).
int GifFrames(int argc, char** argv) {
    // Defaults to 3 repetitions, clamped to at least 1 like the other modes.
    const std::string op = argv[1], file = argv[2];
    const int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::vector<TBitmap> frames;
    double best = 1e300;
    for (int r = 0; r < repeat; ++r) {
        // Emptied on each pass, so only the last pass's frames are kept for the animation phase.
        frames.clear();
        const auto t0 = std::chrono::steady_clock::now();
        // Reads frame i through GIF_ImageIndex until i + 1 reaches the GIF_ImageCount that the
        // read reported. A count of 3 reads indexes 0, 1 and 2, and at least one frame is always
        // read.
        for (int i = 0;; ++i) {
            TBitmap b;
            TOrnelIO io;
            io.SetAttachedBitmap(&b);
            io.Params.GIF_ImageIndex = i;
            io.LoadFromFileGif(file);
            if (io.Aborting) {
                std::fprintf(stderr, "%s: %s\n", file.c_str(), io.AbortReason().c_str());
                return 1;
            }
            // Moved into the vector, so each frame's pixels are kept without another copy.
            frames.push_back(std::move(b));
            if (i + 1 >= io.Params.GIF_ImageCount) break;
        }
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    if (op == "gif-frames") {
        std::printf("%.1f\n", best);
        return 0;
    }
    const std::string out = file + ".out.gif";
    // Reset so the insert phase is timed on its own.
    best = 1e300;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        // One TOrnelIO serves the whole pass and is attached to each frame in turn.
        TOrnelIO io;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            io.SetAttachedBitmap(&frames[i]);
            io.Params.GIF_ImageIndex = int(i);
            // GIF delays count hundredths of a second, so every frame gets 40 ms.
            io.Params.GIF_DelayTime = 4;
            // The first frame goes through SaveToFileGif and each later one through
            // InsertToFileGif at index i; the inserts are the operation being compared.
            if (i == 0)
                io.SaveToFileGif(out);
            else
                io.InsertToFileGif(out);
            if (io.Aborting) {
                std::fprintf(stderr, "%s: %s\n", out.c_str(), io.AbortReason().c_str());
                return 1;
            }
        }
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::remove(out.c_str());
    std::printf("%.1f\n", best);
    return 0;
}

int main(int argc, char** argv) {
    // The GIF and codec modes are dispatched before the PPM operation table, since they take other
    // inputs; each needs at least OP and FILE.
    if (argc >= 3 && (std::string(argv[1]) == "gif-frames" || std::string(argv[1]) == "gif-animate"))
        return GifFrames(argc, argv);
    // rfind with position 0 only matches at the start, so this is a prefix test for "write.".
    if (argc >= 3 && (std::string(argv[1]) == "read" || std::string(argv[1]).rfind("write.", 0) == 0))
        return Codec(argc, argv);
    const auto& ops = BenchOps();
    if (argc < 3) {
        std::fprintf(stderr, "usage: ornel_benchop OP INPUT.ppm [REPEAT]\nops:");
        // Lists the names in the std::map's sorted order.
        for (const auto& [name, op] : ops) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    auto it = ops.find(argv[1]);
    if (it == ops.end()) {
        std::fprintf(stderr, "unknown op %s\n", argv[1]);
        return 2;
    }
    TBitmap original;
    if (!ReadPPM(argv[2], original)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    double best = 1e300;
    for (int i = 0; i < repeat; ++i) {
        // The operations modify the bitmap in place, so each repetition works on a fresh copy. The
        // copy is made before t0 and is not timed.
        TBitmap work(original);
        const auto t0 = std::chrono::steady_clock::now();
        it->second(work);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    // Prints three decimals, where the codec and GIF modes print one.
    std::printf("%.3f\n", best);
    return 0;
}
