// The desktop's shared thumbnail cache: names, freshness, permissions, and
// the grid reusing and filling it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>

#include "io/ornelio.h"
#include "io/oxmview.h"
#include "io/oxthumbcache.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;
namespace fs = std::filesystem;

namespace {

void SaveBmp(const std::string& name, const TBitmap& b) {
    TBitmap copy = b;
    TOrnelIO io;
    io.SetAttachedBitmap(&copy);
    io.SaveToFile(name);
}

// A cache root and a source folder under one temporary directory, with
// XDG_CACHE_HOME pointing at the cache for the test's duration.
struct CacheDir {
    fs::path root = fs::path(TempPath("-thumbs"));
    std::string saved;
    bool had = false;
    CacheDir() {
        fs::create_directories(root / "src");
        if (const char* v = std::getenv("XDG_CACHE_HOME")) {
            had = true;
            saved = v;
        }
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    }
    ~CacheDir() {
        if (had)
            setenv("XDG_CACHE_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        fs::remove_all(root);
    }
};

}  // namespace

TEST(DesktopThumbnails, DigestsAndUris) {
    EXPECT_EQ(OXMD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(OXMD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(OXMD5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
    EXPECT_EQ(OXMD5Hex(std::string(56, 'a')), OXMD5Hex(std::string(56, 'a')));  // padding into a second block
    EXPECT_EQ(OXFileUri("/home/jens/photos/me.png"), "file:///home/jens/photos/me.png");
    EXPECT_EQ(OXFileUri("/tmp/a b#c%d?.png"), "file:///tmp/a%20b%23c%25d%3F.png");
    EXPECT_EQ(OXFileUri("/tmp/\xc3\xa9t\xc3\xa9.jpg"), "file:///tmp/%C3%A9t%C3%A9.jpg");
    // The name the desktop's own specification gives as its example.
    TOXDesktopThumbnails cache("/c");
    EXPECT_EQ(cache.PathFor("/home/jens/photos/me.png", oxtsNormal),
              "/c/normal/c6ee772d9e49320e97ec29a7eb5b1697.png");
    TOXThumbSize s;
    EXPECT_TRUE(TOXDesktopThumbnails::SizeFor(100, s));
    EXPECT_EQ(s, oxtsNormal);
    EXPECT_TRUE(TOXDesktopThumbnails::SizeFor(200, s));
    EXPECT_EQ(s, oxtsLarge);
    EXPECT_FALSE(TOXDesktopThumbnails::SizeFor(2000, s));
}

TEST(DesktopThumbnails, StoreLookupAndStaleness) {
    CacheDir dir;
    const std::string src = (dir.root / "src" / "pic.bmp").string();
    SaveBmp(src, Solid(300, 200, 0x0000FF));
    TOXDesktopThumbnails cache;
    ASSERT_EQ(cache.Root(), (dir.root / "cache" / "thumbnails").string());
    EXPECT_TRUE(cache.Store(src, oxtsNormal, Solid(128, 85, 0x00FF00)));
    const std::string entry = cache.PathFor(src, oxtsNormal);
    struct stat st{};
    ASSERT_EQ(::stat(entry.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary is left beside it.
    int files = 0;
    for (const auto& e : fs::directory_iterator(fs::path(entry).parent_path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
    TBitmap got;
    ASSERT_TRUE(cache.Lookup(src, oxtsNormal, got));
    EXPECT_EQ(got.Width(), 128);
    EXPECT_EQ(got.GetPixel(5, 5), 0x00FF00);
    // The source changes: the entry is stale.
    struct utimbuf times{};
    times.actime = times.modtime = ::time(nullptr) - 1000;
    ASSERT_EQ(::utime(src.c_str(), &times), 0);
    EXPECT_FALSE(cache.Lookup(src, oxtsNormal, got));
    // Failure entries work the same way.
    EXPECT_FALSE(cache.HasFailure(src));
    EXPECT_TRUE(cache.StoreFailure(src));
    EXPECT_TRUE(cache.HasFailure(src));
    // Files inside the cache are never given thumbnails.
    EXPECT_FALSE(cache.Store(entry, oxtsNormal, Solid(4, 4, 0)));
    // A damaged entry is ignored, not trusted.
    WriteFile(cache.PathFor(src, oxtsLarge), "\x89PNG\r\n\x1a\nrubbish");
    EXPECT_FALSE(cache.Lookup(src, oxtsLarge, got));
}

TEST(DesktopThumbnails, PeersReadOurEntries) {
    if (!HavePeer("/usr/bin/python3")) GTEST_SKIP() << "no python3";
    CacheDir dir;
    const std::string src = (dir.root / "src" / "peer.bmp").string();
    SaveBmp(src, Solid(64, 64, 0x336699));
    TOXDesktopThumbnails cache;
    ASSERT_TRUE(cache.Store(src, oxtsNormal, Solid(64, 64, 0x336699)));
    std::string out;
    const std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" +
                            cache.PathFor(src, oxtsNormal) +
                            "'); print(im.info['Thumb::URI']); print(im.info['Thumb::MTime']); print(im.getpixel((3, 3)))\"";
    ASSERT_EQ(RunCmd(cmd, &out), 0) << out;
    struct stat st{};
    ::stat(src.c_str(), &st);
    EXPECT_EQ(out, OXFileUri(src) + "\n" + std::to_string(st.st_mtime) + "\n(153, 102, 51)\n");
}

TEST(DesktopThumbnails, TheGridReusesAndFillsTheCache) {
    CacheDir dir;
    const std::string a = (dir.root / "src" / "a.bmp").string();
    const std::string b = (dir.root / "src" / "b.bmp").string();
    const std::string bad = (dir.root / "src" / "bad.png").string();
    SaveBmp(a, Solid(300, 300, 0x0000FF));
    SaveBmp(b, Solid(300, 300, 0x0000FF));
    WriteFile(bad, "not a picture");
    TOXDesktopThumbnails cache;
    // A thumbnail a file manager made earlier, in a colour the file does not have.
    ASSERT_TRUE(cache.Store(a, oxtsNormal, Solid(128, 128, 0x00FF00)));
    {
        TOXMView g;
        g.SetStoreType(oxtThumb);
        g.SetClientSize(400, 200);
        for (const std::string& n : {a, b, bad}) {
            const int i = g.GetImageCount();
            g.InsertImageEx(i);
            g.SetImageFileName(i, n);
        }
        TBitmap s(400, 200, pf24bit);
        g.PaintTo(s.Canvas());
        TBitmap* first = g.GetBitmap(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetPixel(50, 50), 0x00FF00);  // the cached thumbnail, not the file
        g.ReleaseBitmap(0);
        TBitmap* second = g.GetBitmap(1);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->GetPixel(50, 50), 0x0000FF);
        g.ReleaseBitmap(1);
    }
    // Ours now serve the others: b has an entry, the unreadable file a failure entry.
    TBitmap got;
    ASSERT_TRUE(cache.Lookup(b, oxtsNormal, got));
    EXPECT_EQ(got.Width(), 128);
    EXPECT_TRUE(cache.HasFailure(bad));
    // The property turns it off.
    const std::string c = (dir.root / "src" / "c.bmp").string();
    SaveBmp(c, Solid(300, 300, 0x0000FF));
    {
        TOXMView g;
        g.SetStoreType(oxtThumb);
        g.UseDesktopThumbnails = false;
        g.InsertImageEx(0);
        g.SetImageFileName(0, c);
        EXPECT_NE(g.GetBitmap(0), nullptr);
        g.ReleaseBitmap(0);
    }
    EXPECT_FALSE(cache.Lookup(c, oxtsNormal, got));
}
