// The shared test corpora through content detection and loading: one test
// case per file, so a failure names the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "io/ornelio.h"

using namespace ornel;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    const fs::path root(ORNEL_CORPORA_DIR);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string rel = fs::relative(it->path(), root).string();
        if (rel.ends_with(".md") || rel.ends_with(".txt") || rel.ends_with(".TXT")) continue;  // the corpora's notes
        files.push_back(rel);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Test names allow letters, digits and underscores only.
std::string CaseName(const testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n + "_" + std::to_string(info.index);
}

class Corpus : public testing::TestWithParam<std::string> {};

}  // namespace

TEST(Corpora, AreThere) {
    // Without the corpora the parameterised cases below would silently be none.
    EXPECT_GT(CorpusFiles().size(), 100u) << "corpora missing under " << ORNEL_CORPORA_DIR;
}

TEST_P(Corpus, LoadsOrIsRefusedWithAReason) {
    // Good, questionable, bad and fuzzer reproducers alike load or are
    // refused with a reason, without a crash (the sanitizer build runs this too).
    const std::string name = std::string(ORNEL_CORPORA_DIR) + "/" + GetParam();
    TBitmap b;
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    TFileStream f(name, fmOpenRead);
    const TIOFileType t = FindStreamFormat(f);
    io.LoadFromStream(f);
    if (io.Aborting) {
        EXPECT_FALSE(io.AbortReason().empty()) << "type " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, testing::ValuesIn(CorpusFiles()), CaseName);
