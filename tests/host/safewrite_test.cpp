// Safe file replacement: modes under many concurrent saves, links, failed
// writes, the temporary's name and its removal from a signal handler.
#include "host/safewrite.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace ornel;

namespace {

// A fresh directory per test, removed with everything in it afterwards.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        std::string t = testing::TempDir() + "/safewrite_XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data())) path = buf.data();
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // Names in the directory that start with `prefix`.
    std::vector<std::string> Names(const std::string& prefix) const {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(path)) {
            const std::string n = e.path().filename().string();
            if (n.rfind(prefix, 0) == 0) v.push_back(n);
        }
        return v;
    }
};

std::string Slurp(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

bool WriteText(const std::string& name, const std::string& text) {
    return OXSafeWriteFile(name, [&](TStream& s) {
        s.WriteBuffer(text.data(), std::int64_t(text.size()));
        return true;
    });
}

mode_t ModeOf(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Sets the umask for one test and puts the old one back.
struct UmaskScope {
    mode_t old;
    explicit UmaskScope(mode_t m) : old(::umask(m)) {}
    ~UmaskScope() { ::umask(old); }
};

}  // namespace

TEST(SafeWrite, ConcurrentSavesAllGetTheUmaskMode) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    UmaskScope scope(027);
    constexpr int kThreads = 4, kFiles = 800;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFiles; ++i) WriteText(dir / (std::to_string(t) + "_" + std::to_string(i)), "x");
        });
    for (auto& th : threads) th.join();
    int wrong = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kFiles; ++i) {
            const mode_t m = ModeOf(dir / (std::to_string(t) + "_" + std::to_string(i)));
            if (m != 0640) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "files without mode 0640 among " << kThreads * kFiles;
    EXPECT_EQ(::umask(027), 027);  // the process mask is as the test set it
}

TEST(SafeWrite, ReplacedFileKeepsModeAndGroup) {
    ScratchDir dir;
    const std::string name = dir / "kept";
    ASSERT_TRUE(WriteText(name, "one"));
    ASSERT_EQ(::chmod(name.c_str(), 0604), 0);
    // Another group the process may give the file: any supplementary one, or
    // (as root) any group at all.
    struct stat before {};
    ASSERT_EQ(::stat(name.c_str(), &before), 0);
    gid_t other = before.st_gid;
    gid_t groups[64];
    const int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] != before.st_gid) other = groups[i];
    if (::geteuid() == 0 && other == before.st_gid) other = before.st_gid + 1;
    const bool changed = ::chown(name.c_str(), uid_t(-1), other) == 0;
    ASSERT_TRUE(WriteText(name, "two"));
    EXPECT_EQ(Slurp(name), "two");
    EXPECT_EQ(ModeOf(name), mode_t(0604));
    struct stat after {};
    ASSERT_EQ(::stat(name.c_str(), &after), 0);
    if (changed) {
        EXPECT_EQ(after.st_gid, other);
    }
}

TEST(SafeWrite, LinksAreFollowedEvenWhenDangling) {
    ScratchDir dir;
    // A dangling relative link: the save creates the file it names.
    ASSERT_EQ(::symlink("target.txt", (dir / "link").c_str()), 0);
    ASSERT_TRUE(WriteText(dir / "link", "through the link"));
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Slurp(dir / "target.txt"), "through the link");
    // A link to a link to an existing file replaces that file.
    ASSERT_EQ(::symlink((dir / "link").c_str(), (dir / "link2").c_str()), 0);
    ASSERT_TRUE(WriteText(dir / "link2", "again"));
    EXPECT_EQ(Slurp(dir / "target.txt"), "again");
    ASSERT_EQ(::lstat((dir / "link2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(SafeWrite, FailedOrThrowingWriteKeepsTheOriginalAndLeavesNoTemporary) {
    ScratchDir dir;
    const std::string name = dir / "orig.bin";
    ASSERT_TRUE(WriteText(name, "original"));
    EXPECT_FALSE(OXSafeWriteFile(name, [](TStream& s) {
        s.WriteBuffer("partial", 7);
        return false;
    }));
    EXPECT_THROW(OXSafeWriteFile(name,
                                 [](TStream& s) -> bool {
                                     s.WriteBuffer("partial", 7);
                                     throw std::runtime_error("out of memory");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(Slurp(name), "original");
    EXPECT_TRUE(dir.Names(".orig.bin.ornel-").empty());
}

TEST(SafeWrite, TemporaryHasTheDocumentedNameAndCanBeRemovedFromAHandler) {
    ScratchDir dir;
    const std::string name = dir / "out.bmp";
    std::vector<std::string> during, afterRemoval;
    EXPECT_FALSE(OXSafeWriteFile(name, [&](TStream& s) {
        s.WriteBuffer("data", 4);
        during = dir.Names(".out.bmp.ornel-");
        OXRemovePendingTemporaries();
        afterRemoval = dir.Names(".out.bmp.ornel-");
        return true;  // the rename then fails: the temporary is gone
    }));
    ASSERT_EQ(during.size(), 1u);
    EXPECT_EQ(during[0].size(), std::string(".out.bmp.ornel-XXXXXX").size());
    EXPECT_TRUE(afterRemoval.empty());
    EXPECT_FALSE(std::filesystem::exists(name));
}
