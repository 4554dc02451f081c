// I/O component frame: dispatch through the registry, detection, aborts,
// safe file replacement and the background loader.
#include "io/ornelio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <sstream>

#include "host/color.h"
#include "host/exceptions.h"
#include "io/formatreg.h"

using namespace ornel;

namespace {

constexpr TIOFileType kRaw = 1000;  // an application format: "RAWX", w, h, then BGR rows

// Temporaries of a save (".NAME.ornel-XXXXXX") left in the test's own directory.
int StrayTemporaries() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(testing::TempDir()))
        n += e.path().filename().string().find(".ornel-") != std::string::npos;
    return n;
}

std::string ReadAll(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct RawFormat {
    RawFormat() {
        TOXFileFormatInfo info;
        info.FileType = kRaw;
        info.FullName = "Raw test image";
        info.Extensions = "RAWX;RX";
        info.TryFunction = [](TStream& s) {
            char m[4] = {};
            return s.Read(m, 4) == 4 && std::memcmp(m, "RAWX", 4) == 0;
        };
        info.ReadFunction = [](TStream& s, TBitmap& b, TIOParamsVals& p, bool preview, TProgressRec& rec) {
            char m[4];
            std::int32_t w = 0, h = 0;
            if (s.Read(m, 4) != 4 || !OXReadI32(s, w) || !OXReadI32(s, h) || w <= 0 || h <= 0 || w > 4096 || h > 4096) {
                OXAbort(rec, "not a raw test image");
                return;
            }
            p.Width = w;
            p.Height = h;
            p.DpiX = p.DpiY = 200;
            if (preview) return;
            b.Allocate(w, h, pf24bit);
            OXProgressBegin(rec, h);
            for (int y = 0; y < h; ++y) {
                if (s.Read(b.ScanLine(y), 3 * w) != 3 * w) {
                    OXAbort(rec, "row " + std::to_string(y) + " is truncated");
                    return;
                }
                if (OXProgressStep(rec, y + 1)) return;
            }
        };
        info.WriteFunction = [](TStream& s, TBitmap& b, TIOParamsVals&, TProgressRec& rec) {
            s.WriteBuffer("RAWX", 4);
            s.WriteI32(b.Width());
            s.WriteI32(b.Height());
            for (int y = 0; y < b.Height(); ++y) SafeStreamWrite(s, *rec.Aborting, b.ScanLine(y), 3 * b.Width());
            if (b.Width() == 13) OXAbort(rec, "thirteen is refused");           // a writer that fails half way
            if (b.Width() == 17) throw std::runtime_error("seventeen throws");  // a writer that throws half way
        };
        OXFileFormatAdd(info);
    }
    ~RawFormat() { OXFileFormatRemove(kRaw); }
};

class FakeView : public TOXView {
public:
    TBitmap bmp{4, 4, pf24bit};
    int updates = 0;
    TBitmap* GetBitmap() override { return &bmp; }
    void Update() override { ++updates; }
};

}  // namespace

TEST(OrnelIO, RegistryFormatsLoadSaveAndDetect) {
    RawFormat raw;
    const std::string name = testing::TempDir() + "/io_test.RX";
    TBitmap b(3, 2, pf24bit);
    b.SetPixel(2, 1, clRed);
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.SaveToFile(name);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    EXPECT_EQ(io.Params.FileType, kRaw);

    TBitmap r;
    FakeView view;
    TOrnelIO in;
    in.SetAttachedOrnel(&view);
    in.LoadFromFile(name);  // extension compared without case
    ASSERT_FALSE(in.Aborting) << in.AbortReason();
    EXPECT_EQ(view.bmp.GetPixel(2, 1), clRed);
    EXPECT_EQ(view.GetDpiX(), 200);
    EXPECT_EQ(in.Params.FileName, name);
    EXPECT_GT(view.updates, 0);

    EXPECT_EQ(FindFileFormat(name, true), kRaw);
    TMemoryStream m;
    m.WriteBuffer("xxRAWX", 6);
    m.SetPosition(2);
    EXPECT_EQ(FindStreamFormat(m), kRaw);
    EXPECT_EQ(m.GetPosition(), 2);

    in.ParamsFromFile(name);
    EXPECT_EQ(in.Params.FileType, kRaw);
    EXPECT_EQ(in.Params.Width, 3);
    std::remove(name.c_str());
}

TEST(OrnelIO, FailuresSetAbortingWithAReason) {
    RawFormat raw;
    TBitmap b(2, 2, pf24bit);
    TOrnelIO io;
    io.LoadFromFile("x.bmp");  // no target
    EXPECT_TRUE(io.Aborting);
    io.SetAttachedBitmap(&b);
    io.LoadFromFile("");
    EXPECT_TRUE(io.Aborting);
    io.SaveToFile("picture.unknownext");
    EXPECT_TRUE(io.Aborting);
    EXPECT_NE(io.AbortReason().find("unknownext"), std::string::npos);
    EXPECT_THROW(io.LoadFromFile("/nonexistent/dir/a.rx"), EFOpenError);
    EXPECT_TRUE(io.Aborting);  // host errors propagate, and the flag says so too
    // A name that cannot be replaced (a directory) is a failed save, not a success.
    const std::string dir = testing::TempDir() + "/io_is_a_dir.rx";
    ::mkdir(dir.c_str(), 0755);
    io.SaveToFile(dir);
    EXPECT_TRUE(io.Aborting);
    EXPECT_FALSE(io.AbortReason().empty());
    ::rmdir(dir.c_str());

    // A truncated file: the reader's reason reaches the caller.
    const std::string name = testing::TempDir() + "/io_trunc.rx";
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer("RAWX", 4);
        f.WriteI32(4);
        f.WriteI32(4);
        f.WriteBuffer("abcdef", 6);
    }
    io.LoadFromFile(name);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.AbortReason(), "row 0 is truncated");
    // Stream loads find the format by content.
    TMemoryStream junk;
    junk.WriteBuffer("nothing useful", 14);
    junk.SetPosition(0);
    io.LoadFromStream(junk);
    EXPECT_TRUE(io.Aborting);
    std::remove(name.c_str());
}

TEST(OrnelIO, FailedSaveLeavesTheOriginalFile) {
    RawFormat raw;
    const std::string name = testing::TempDir() + "/io_keep.rx";
    {
        std::ofstream f(name, std::ios::binary);
        f << "original content";
    }
    TBitmap b(13, 1, pf24bit);  // the writer refuses width 13 half way
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.SaveToFile(name);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(ReadAll(name), "original content");
    EXPECT_EQ(StrayTemporaries(), 0);
    // A writer that throws: the original stays and its temporary is removed.
    b.Allocate(17, 1, pf24bit);
    try {
        io.SaveToFile(name);
    } catch (const std::exception&) {}
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(ReadAll(name), "original content");
    EXPECT_EQ(StrayTemporaries(), 0);
    b.Allocate(2, 1, pf24bit);
    io.SaveToFile(name);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(ReadAll(name).substr(0, 4), "RAWX");
    // Saving through a link replaces the file it points at and keeps the link.
    const std::string link = testing::TempDir() + "/io_link.rx";
    std::remove(link.c_str());
    ASSERT_EQ(::symlink(name.c_str(), link.c_str()), 0);
    b.Allocate(3, 1, pf24bit);
    io.SaveToFile(link);
    EXPECT_FALSE(io.Aborting);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadAll(name)[4], 3);  // the width field of the new content
    std::remove(link.c_str());
    std::remove(name.c_str());
    EXPECT_EQ(StrayTemporaries(), 0);
}

TEST(OrnelIO, SaveKeepsModeOwnerAndGroupOfTheReplacedFile) {
    RawFormat raw;
    const std::string name = testing::TempDir() + "/io_mode.rx";
    {
        std::ofstream f(name, std::ios::binary);
        f << "original content";
    }
    ASSERT_EQ(::chmod(name.c_str(), 0604), 0);
    // Another owner and group where the process may give them (as root), else ours.
    const bool root = ::geteuid() == 0;
    const uid_t uid = root ? 65534 : ::geteuid();
    const gid_t gid = root ? 65534 : ::getegid();
    if (root) ASSERT_EQ(::chown(name.c_str(), uid, gid), 0);
    TBitmap b(2, 1, pf24bit);
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.SaveToFile(name);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(ReadAll(name).substr(0, 4), "RAWX");
    // A new file gets the usual permissions: 0666 less the process's umask.
    const std::string fresh = testing::TempDir() + "/io_new.rx";
    io.SaveToFile(fresh);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    const mode_t mask = ::umask(022);  // read back (this test process only) and restore
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(StrayTemporaries(), 0);
}

TEST(OrnelIO, BackgroundLoaderHandsOverOnTheMainThread) {
    RawFormat raw;
    const std::string name = testing::TempDir() + "/io_thread.rx";
    TBitmap src(5, 5, pf24bit);
    src.SetPixel(4, 4, clBlue);
    TOrnelIO w;
    w.SetAttachedBitmap(&src);
    w.SaveToFile(name);

    TBitmap dst(1, 1, pf24bit);
    TOrnelIO io;
    io.SetAttachedBitmap(&dst);
    {
        TOXIOThread t(io, name);
        t.Start();
        t.WaitFor();
        EXPECT_FALSE(t.Finished());  // the hand-over has not run yet
        EXPECT_EQ(dst.Width(), 1);
        EXPECT_EQ(OXProcessMainThreadQueue(), 1);
        EXPECT_TRUE(t.Finished());
    }
    EXPECT_EQ(dst.GetPixel(4, 4), clBlue);
    EXPECT_FALSE(io.Aborting);

    // A failing load leaves the target alone and reports the failure.
    {
        TOXIOThread t(io, "/nonexistent/file.rx");
        t.Start();
        t.WaitFor();
        OXProcessMainThreadQueue();
        EXPECT_TRUE(t.Aborted());
    }
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(dst.GetPixel(4, 4), clBlue);

    // Stopped before it starts: the load does not run, and says why.
    {
        TOXIOThread t(io, name);
        t.Terminate();
        t.Start();
        t.WaitFor();
        OXProcessMainThreadQueue();
        EXPECT_TRUE(t.Aborted());
        EXPECT_TRUE(t.Finished());
    }
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.AbortReason(), "the load was stopped");

    // Destroyed before the queue runs: the hand-over is dropped, nothing touches the owner.
    {
        TOXIOThread t(io, name);
        t.Start();
    }
    EXPECT_EQ(OXProcessMainThreadQueue(), 1);
    std::remove(name.c_str());
}
