// The viewer's pages and folders, driven offscreen: the strip of a
// multi-page file, page keys, playing, saving every page with the shown
// one edited, and a folder as a grid whose thumbnails arrive off the main
// thread.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "apps/viewer/viewer_window.h"
#include "codecs/gif/gif.h"
#include "io/ornelio.h"
#include "io/ornelmio.h"
#include "support/testutil.h"

using namespace ornel;
using ornel::test::Solid;
using ornel::viewer::ViewerWindow;
namespace fs = std::filesystem;

namespace {

// The colour of each page, indexed by page number; the checks compare pixel (1, 1) with these.
const TColor kColours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};

// A file of four solid pages (GIF frames with delays of 50 ms).
std::string PagesFile(const std::string& dir, const char* ext) {
    // Builds four solid 40 × 30 pages in a TOXMView and saves them through TOrnelMIO. GIF delays
    // count hundredths of a second, so 5 gives the 50 ms frames.
    TOXMView g;
    TOrnelMIO mio;
    mio.SetAttachedMView(&g);
    for (int k = 0; k < 4; ++k) {
        g.InsertImageEx(k);
        g.SetImageEx(k, Solid(40, 30, kColours[k]));
        mio.Params(k)->GIF_DelayTime = 5;
    }
    const std::string name = dir + "/pages." + ext;
    mio.SaveToFile(name);
    // A failed save shows up as Aborting, with its reason printed.
    EXPECT_FALSE(mio.Aborting) << mio.AbortReason();
    return name;
}

std::unique_ptr<ViewerWindow> Shown() {
    // The window is shown and events are pumped so it is laid out before anything is opened in it.
    auto win = std::make_unique<ViewerWindow>(false);
    win->resize(500, 400);
    win->show();
    QApplication::processEvents();
    return win;
}

// A temporary directory created on construction and removed with its contents on destruction. A
// failed ASSERT returns from the test, so the destructor still cleans up.
struct Dir {
    fs::path p = fs::path(test::TempPath("-pages"));
    Dir() { fs::create_directories(p); }
    ~Dir() { fs::remove_all(p); }
    std::string str() const { return p.string(); }
};

void Press(QWidget* w, Qt::Key key) { QTest::keyClick(w, key); }

}  // namespace

TEST(ViewerPages, TheStripFollowsThePagesAndTheKeys) {
    Dir d;
    const std::string tif = PagesFile(d.str(), "tif");
    auto win = Shown();
    ASSERT_TRUE(win->Open(QString::fromStdString(tif)));
    EXPECT_TRUE(win->StripShown());
    EXPECT_EQ(win->PageCount(), 4);
    EXPECT_EQ(win->Strip()->GetImageCount(), 4);
    EXPECT_EQ(win->View()->GetBitmap()->GetPixel(1, 1), kColours[0]);
    struct Step {
        Qt::Key key;
        int page;
    } steps[] = {{Qt::Key_PageDown, 1}, {Qt::Key_PageDown, 2}, {Qt::Key_End, 3},
                 {Qt::Key_PageDown, 3}, {Qt::Key_Home, 0},     {Qt::Key_PageUp, 0}};
    // After each key the page index, the shown pixel and the strip's selection must all agree.
    for (const Step& s : steps) {
        Press(win->View(), s.key);
        EXPECT_EQ(win->PageIndex(), s.page);
        EXPECT_EQ(win->View()->GetBitmap()->GetPixel(1, 1), kColours[s.page]);
        EXPECT_EQ(win->Strip()->SelectedImage(), s.page);
    }
    // Choosing a page in the strip shows it.
    win->Strip()->SetSelectedItem(2);
    EXPECT_EQ(win->PageIndex(), 2);
    EXPECT_EQ(win->View()->GetBitmap()->GetPixel(1, 1), kColours[2]);
    // A single-image file hides the strip.
    const std::string one = d.str() + "/one.bmp";
    {
        TBitmap b = Solid(8, 8, 0);
        TOrnelIO io;
        io.SetAttachedBitmap(&b);
        io.SaveToFile(one);
    }
    // Opening a one-image file replaces the pages and hides the strip.
    ASSERT_TRUE(win->Open(QString::fromStdString(one)));
    EXPECT_FALSE(win->StripShown());
    EXPECT_EQ(win->PageCount(), 1);
}

TEST(ViewerPages, AnimationsPlayAndPause) {
    Dir d;
    const std::string gif = PagesFile(d.str(), "gif");
    // The GIF passes through _GifMakeAnimate, which must succeed before the window opens it.
    ASSERT_TRUE(_GifMakeAnimate(gif, 0, 40, 30));
    auto win = Shown();
    ASSERT_TRUE(win->Open(QString::fromStdString(gif)));
    EXPECT_TRUE(win->PlayingAnimation());
    // Frames of 50 ms: within a second every frame has been shown.
    std::set<int> seen;
    QElapsedTimer t;
    t.start();
    // Polls every 5 ms for up to 1.5 s until all four page indices have been seen. One cycle of
    // four 50 ms frames takes about 200 ms, which leaves room for slow timers.
    while (t.elapsed() < 1500 && seen.size() < 4) {
        QApplication::processEvents();
        QThread::msleep(5);
        seen.insert(win->PageIndex());
    }
    EXPECT_EQ(seen.size(), 4u);
    // P pauses playback; the page index must then stay fixed for 200 ms.
    QTest::keyClick(win->View(), Qt::Key_P);
    EXPECT_FALSE(win->PlayingAnimation());
    const int at = win->PageIndex();
    QTest::qWait(200);
    EXPECT_EQ(win->PageIndex(), at);
}

TEST(ViewerPages, SavingKeepsEveryPageWithTheEditedOne) {
    Dir d;
    // The same check runs for both formats, each with a fresh window.
    for (const char* ext : {"tif", "gif"}) {
        SCOPED_TRACE(ext);
        const std::string name = PagesFile(d.str(), ext);
        auto win = Shown();
        ASSERT_TRUE(win->Open(QString::fromStdString(name)));
        // Stops playback so page 1 stays the shown page while it is edited and saved.
        win->SetPlayingAnimation(false);
        ASSERT_TRUE(win->ShowPage(1));
        // The edit whitens every pixel of the shown page, page 1.
        win->Edit([&] {
            TBitmap& b = *win->View()->GetBitmap();
            for (int y = 0; y < b.Height(); ++y)
                for (int x = 0; x < b.Width(); ++x) b.SetPixel(x, y, 0xFFFFFF);
        });
        QStringList asked;
        // The hook records the list it is given and agrees to go on. An empty list means the save
        // had nothing to drop.
        win->ConfirmLoss = [&](const QStringList& l) {
            asked = l;
            return true;
        };
        const std::string out = d.str() + "/saved." + ext;
        ASSERT_TRUE(win->SaveAs(QString::fromStdString(out)));
        EXPECT_TRUE(asked.isEmpty()) << asked.join(" ").toStdString();
        TOXMView g;
        TOrnelMIO mio;
        mio.SetAttachedMView(&g);
        mio.LoadFromFile(out);
        ASSERT_EQ(g.GetImageCount(), 4);
        for (int k = 0; k < 4; ++k) {
            TBitmap* b = g.GetBitmap(k);
            // Only page 1 comes back white; the others keep their colours. Each bitmap taken with
            // GetBitmap is given back with ReleaseBitmap.
            EXPECT_EQ(b->GetPixel(1, 1), k == 1 ? 0xFFFFFF : kColours[k]) << k;
            g.ReleaseBitmap(k);
        }
    }
}

TEST(ViewerPages, AFolderOpensAsAGridOfThumbnails) {
    Dir d;
    const std::string cache = d.str() + "/cache";
    // Points the thumbnail cache into the temporary directory. It is unset at the end because
    // setenv changes the whole process.
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    fs::create_directories(d.p / "pics");
    for (int k = 0; k < 4; ++k) {
        TBitmap b = Solid(300, 200, kColours[k]);
        TOrnelIO io;
        io.SetAttachedBitmap(&b);
        io.SaveToFile((d.p / "pics" / ("p" + std::to_string(k) + ".bmp")).string());
    }
    // A file with a picture's extension but no picture in it; its cell must never be stored.
    test::WriteFile((d.p / "pics" / "broken.png").string(), "not a picture");
    auto win = Shown();
    ASSERT_TRUE(win->OpenFolder(QString::fromStdString((d.p / "pics").string())));
    EXPECT_TRUE(win->FolderShown());
    TOrnelMView* grid = win->FolderGrid();
    ASSERT_EQ(grid->GetImageCount(), 5);
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    // Waits up to 20 s while loads are pending or cells 1 and 4 are not stored yet. Results arrive
    // through the event loop, so it keeps pumping events.
    while (t.elapsed() < 20000 && (grid->PendingLoads() > 0 || !grid->IsImageStored(4) || !grid->IsImageStored(1))) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    QApplication::processEvents();
    // Natural order puts broken.png at 0 and p0..p3 at 1..4.
    for (int k = 1; k < 5; ++k) EXPECT_TRUE(grid->IsImageStored(k)) << k;  // natural order: broken.png first
    EXPECT_FALSE(grid->IsImageStored(0));
    // The keys move the selection; Enter opens the image; Escape goes back.
    grid->SetSelectedItem(1);
    // Right moves the selection from 1 to 2. Return then opens cell 2, p1.bmp, whose colour is
    // kColours[1].
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(grid->SelectedImage(), 2);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_FALSE(win->FolderShown());
    EXPECT_EQ(win->View()->GetBitmap()->GetPixel(5, 5), kColours[1]);
    // Escape returns to the grid with the selection still on 2.
    QTest::keyClick(win->View(), Qt::Key_Escape);
    EXPECT_TRUE(win->FolderShown());
    EXPECT_EQ(grid->SelectedImage(), 2);
    // A folder that does not exist fails to open.
    EXPECT_FALSE(win->OpenFolder(QString::fromStdString(d.str() + "/none")));
    unsetenv("XDG_CACHE_HOME");
}

TEST(ViewerPages, VideosOpenWithTheirFramesAndSaveWhole) {
    Dir d;
    const std::string avi = PagesFile(d.str(), "avi");
    auto win = Shown();
    ASSERT_TRUE(win->Open(QString::fromStdString(avi)));
    EXPECT_EQ(win->PageCount(), 4);
    EXPECT_TRUE(win->StripShown());
    EXPECT_TRUE(win->PlayingAnimation());
    win->SetPlayingAnimation(false);
    // Accepts either ShowPage succeeding or the window already being on page 2.
    ASSERT_TRUE(win->ShowPage(2) || win->PageIndex() == 2);
    EXPECT_EQ(win->View()->GetBitmap()->GetPixel(1, 1), kColours[2]);
    QStringList asked;
    win->ConfirmLoss = [&](const QStringList& l) {
        asked = l;
        return true;
    };
    // Saving the video whole must ask about no loss and give back all four frames when reloaded.
    ASSERT_TRUE(win->SaveAs(QString::fromStdString(d.str() + "/again.avi")));
    EXPECT_TRUE(asked.isEmpty());
    TOXMView g;
    TOrnelMIO mio;
    mio.SetAttachedMView(&g);
    mio.LoadFromFile(d.str() + "/again.avi");
    EXPECT_EQ(g.GetImageCount(), 4);
    // In a folder grid a video shows its first frame (thumbnails in a private cache).
    setenv("XDG_CACHE_HOME", (d.str() + "/cache").c_str(), 1);
    // Opens the temporary directory itself, which holds both videos and the cache directory among
    // its entries.
    ASSERT_TRUE(win->OpenFolder(QString::fromStdString(d.str())));
    TOrnelMView* grid = win->FolderGrid();
    // Asks for every cell at once rather than only the visible ones, so the wait below covers them
    // all.
    grid->Prefetch(0, grid->GetImageCount() - 1);
    // Results come back through the main-thread queue, pumped by a timer:
    // wait until every cell is in, not only until the workers are idle.
    auto allStored = [&] {
        for (int i = 0; i < grid->GetImageCount(); ++i)
            if (!grid->IsImageStored(i)) return false;
        return true;
    };
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000 && (grid->PendingLoads() > 0 || !allStored())) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    for (int i = 0; i < grid->GetImageCount(); ++i)
        EXPECT_TRUE(grid->IsImageStored(i)) << grid->GetImageFileName(i);
    unsetenv("XDG_CACHE_HOME");
}
