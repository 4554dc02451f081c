// The shared test corpora through content detection and loading.
#include <gtest/gtest.h>

#include <filesystem>

#include "io/ornelio.h"

using namespace ornel;
namespace fs = std::filesystem;

TEST(Corpora, EveryFileLoadsOrIsRefusedWithAReason) {
    // Every file of the public corpora (good, questionable, bad and fuzzer
    // reproducers alike) loads or is refused with a reason, without a crash
    // (the sanitizer build runs this too).
    int files = 0;
    for (const char* dir : {"bmp/b", "bmp/q", "bmp/g", "ico", "pnm", "gif", "tiff", "jpeg", "png", "pcx", "tga", "metafile"}) {
        if (!fs::exists(std::string(ORNEL_CORPORA_DIR) + "/" + dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(std::string(ORNEL_CORPORA_DIR) + "/" + dir)) {
            if (!e.is_regular_file()) continue;
            ++files;
            SCOPED_TRACE(e.path().string());
            TBitmap b;
            TOrnelIO io;
            io.SetAttachedBitmap(&b);
            TFileStream f(e.path().string(), fmOpenRead);
            const TIOFileType t = FindStreamFormat(f);
            io.LoadFromStream(f);
            if (io.Aborting) {
                EXPECT_FALSE(io.AbortReason().empty()) << "type " << t;
            }
        }
    }
    EXPECT_GT(files, 100);
}
