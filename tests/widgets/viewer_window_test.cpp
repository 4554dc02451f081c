// The viewer's window driven as a user would (offscreen): failed opens and
// saves leave the picture, its name and its edits; loads that warn say so;
// saves that lose data ask first; JPEGs keep their quality; the background
// stays the viewer's; the status bar and the readout stay current; the
// folder walk, the view's orientation, fit, keys, the wheel and the
// several-level history.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QFileInfo>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "apps/viewer/viewer_util.h"
#include "apps/viewer/viewer_window.h"
#include "io/ornelio.h"
#include "support/testutil.h"

using namespace ornel;
using ornel::viewer::ViewerWindow;

namespace {

// Writes `b` as `name` through the I/O component (JPEG at `quality`).
void Write(const TBitmap& b, const std::string& name, int quality = 75) {
    // The caller's bitmap is const, so a local copy is what gets attached and saved.
    TBitmap copy(b);
    TOrnelIO io;
    io.SetAttachedBitmap(&copy);
    io.Params.JPEG_Quality = quality;
    io.SaveToFile(name);
    // An ASSERT in a helper returning void ends only this helper, not the calling test, so a
    // failed write is reported while the test goes on.
    ASSERT_FALSE(io.Aborting) << name << ": " << io.AbortReason();
}

// Builds the window with the flag `false`; the quit test passes `true` for the window that asks
// about unsaved changes and keeps recent files in the user's settings.
std::unique_ptr<ViewerWindow> Shown(int w = 400, int h = 300) {
    auto win = std::make_unique<ViewerWindow>(false);
    win->resize(w, h);
    win->show();
    // Pending events are run so the show and the resize have reached the window before a test
    // opens a file or reads its geometry.
    QApplication::processEvents();
    return win;
}

// EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions returning
// void; on failure the caller gets whatever the load left.
TBitmap Read(const std::string& name) {
    TBitmap b;
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.LoadFromFile(name);
    EXPECT_FALSE(io.Aborting) << name << ": " << io.AbortReason();
    return b;
}

std::string Dir() {
    // The result of mkdir below is ignored, so a folder that already exists under this name is
    // simply reused.
    const std::string d = test::TempPath("_dir");
    ::mkdir(d.c_str(), 0755);
    return d;
}

}  // namespace

TEST(ViewerWindow, FailedOpensKeepThePictureItsNameAndItsEdits) {
    const std::string dir = Dir();
    const std::string good = dir + "/good.ppm";
    Write(test::TestImage(40, 30), good);
    const TBitmap j = test::TestImage(64, 48);
    Write(j, dir + "/photo.jpg");
    const std::string jpeg = test::ReadFile(dir + "/photo.jpg");
    // Keeps only the first 40 bytes of a valid JPEG, so the file starts like a JPEG but ends long
    // before its picture is complete.
    test::WriteFile(dir + "/damaged.jpg", jpeg.substr(0, 40));
    // 300 bytes of 'x' under a .png name: the extension names a format the content does not match.
    test::WriteFile(dir + "/garbage.png", std::string(300, 'x'));
    const std::string fifo = dir + "/fifo.png";
    // A named pipe with an image name; like the folder itself, it is a path that exists but is not
    // a regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    auto win = Shown();
    ASSERT_TRUE(win->Open(QString::fromStdString(good)));
    win->Edit([&] {
        TBitmap& b = *win->View()->GetBitmap();
        b.SetPixel(1, 1, 0x123456);
    });
    const TBitmap edited(*win->View()->GetBitmap());
    ASSERT_TRUE(win->Modified());
    for (const std::string& bad :
         {dir + "/missing.png", fifo, dir, dir + "/damaged.jpg", dir + "/garbage.png"}) {
        // Each bad path must fail without touching anything: the status bar reports it, and the
        // picture, the modified flag and the absolute name stay those of the edited good.ppm.
        EXPECT_FALSE(win->Open(QString::fromStdString(bad))) << bad;
        EXPECT_TRUE(win->StatusMessage().startsWith("Cannot open")) << bad << ": " << win->StatusMessage().toStdString();
        EXPECT_EQ(test::CompareImages(*win->View()->GetBitmap(), edited), "") << bad;
        EXPECT_TRUE(win->Modified()) << bad;
        EXPECT_EQ(win->FileName(), QFileInfo(QString::fromStdString(good)).absoluteFilePath()) << bad;
    }
    if (::geteuid() != 0) {  // a superuser reads files of mode 000
        const std::string locked = dir + "/locked.ppm";
        Write(test::TestImage(8, 8), locked);
        ::chmod(locked.c_str(), 0);
        // Mode 0 denies reading to the owner as well, so the open fails although the file is a
        // valid PPM.
        EXPECT_FALSE(win->Open(QString::fromStdString(locked)));
        EXPECT_EQ(test::CompareImages(*win->View()->GetBitmap(), edited), "");
    }
    // A later success clears the error from the status bar.
    EXPECT_TRUE(win->Open(QString::fromStdString(dir + "/photo.jpg")));
    // The open above replaced unsaved edits without a question, and the new picture starts
    // unmodified.
    EXPECT_FALSE(win->StatusMessage().contains("Cannot")) << win->StatusMessage().toStdString();
    EXPECT_FALSE(win->Modified());
}

TEST(ViewerWindow, ATruncatedJpegShowsWithItsWarningAndALyingExtensionIsReadByContent) {
    const std::string dir = Dir();
    Write(test::TestImage(64, 64), dir + "/photo.jpg");
    const std::string jpeg = test::ReadFile(dir + "/photo.jpg");
    // Two thirds of the JPEG's bytes: enough to open, as the ASSERT below requires, yet short
    // enough that the load leaves a warning in the status bar.
    test::WriteFile(dir + "/cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3));
    Write(test::TestImage(20, 10), dir + "/real.png");
    // A real PNG renamed to .jpg, so its extension and its content disagree.
    ASSERT_EQ(::rename((dir + "/real.png").c_str(), (dir + "/lies.jpg").c_str()), 0);

    auto win = Shown();
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/cut.jpg")));
    EXPECT_FALSE(win->StatusMessage().isEmpty());
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/lies.jpg")));
    // A width of 20 is the PNG's, so the file was decoded by its content and not by its .jpg name.
    EXPECT_EQ(win->View()->GetBitmap()->Width(), 20);
    EXPECT_TRUE(win->StatusMessage().contains("content")) << win->StatusMessage().toStdString();
}

TEST(ViewerWindow, FailedSavesKeepTheWindowAndTheEdits) {
    const std::string dir = Dir();
    Write(test::TestImage(30, 20), dir + "/in.ppm");
    auto win = Shown();
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/in.ppm")));
    win->Edit([&] { win->View()->GetBitmap()->SetPixel(0, 0, 0xFFFFFF); });
    const TBitmap edited(*win->View()->GetBitmap());
    // Three targets that cannot be written: a folder that does not exist, a path below a regular
    // file, and an existing folder.
    std::vector<std::string> targets{dir + "/no/such/folder/out.png", dir + "/in.ppm/out.png", dir};
    const std::string ro = dir + "/readonly";
    ::mkdir(ro.c_str(), 0555);
    // Mode 0555 stops writing into the folder for anyone but the superuser, so that target is only
    // tried when not running as root.
    if (::geteuid() != 0) targets.push_back(ro + "/out.png");
    for (const std::string& t : targets) {
        EXPECT_FALSE(win->SaveAs(QString::fromStdString(t))) << t;
        EXPECT_TRUE(win->StatusMessage().startsWith("Cannot save")) << t;
        EXPECT_TRUE(win->Modified()) << t;
        EXPECT_EQ(test::CompareImages(*win->View()->GetBitmap(), edited), "") << t;
    }
    EXPECT_TRUE(win->SaveAs(QString::fromStdString(dir + "/out.ppm")));
    EXPECT_FALSE(win->Modified());
    EXPECT_EQ(test::CompareImages(Read(dir + "/out.ppm"), edited), "");
}

TEST(ViewerWindow, SavesThatLoseDataAskFirstAndJpegsKeepTheirQuality) {
    const std::string dir = Dir();
    // Pillow writes a 16×8 picture that is fully transparent except one opaque blue pixel at (3,
    // 3), so a save that drops transparency loses data.
    ASSERT_EQ(test::RunCmd("/usr/bin/python3 -c \"from PIL import Image; im = Image.new('RGBA', (16, 8), (255, 0, 0, 0)); "
                           "im.putpixel((3, 3), (0, 0, 255, 255)); im.save('" + dir + "/alpha.png')\""), 0);
    // Two pages.
    {
        TBitmap b = test::TestImage(12, 9);
        TOrnelIO io;
        io.SetAttachedBitmap(&b);
        io.SaveToFile(dir + "/pages.tif");
        // The first save wrote one page; inserting at index 1 adds a second, and the call returns
        // the new count, 2.
        io.Params.TIFF_ImageIndex = 1;
        ASSERT_EQ(io.InsertToFileTIFF(dir + "/pages.tif"), 2);
    }
    Write(test::TestImage(32, 32), dir + "/q60.jpg", 60);
    Write(test::TestImage(32, 32), dir + "/plain.ppm");

    auto win = Shown();
    QStringList asked;
    bool answer = false;
    // ConfirmLoss stands in for the question to the user: it records the list of losses it is
    // shown and answers with `answer`, false at first, so the save is refused.
    win->ConfirmLoss = [&](const QStringList& l) {
        asked = l;
        return answer;
    };
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/alpha.png")));
    // A file with transparency: a checkerboard shows through its transparent pixels.
    EXPECT_TRUE(win->View()->HasAlphaPlane());
    // Transparency does not switch the view's background style; it stays solid.
    EXPECT_EQ(win->View()->GetBackgroundStyle(), oxbsSolid);
    // With the question refused, SaveAs returns false, and access confirms that no file was
    // written.
    EXPECT_FALSE(win->SaveAs(QString::fromStdString(dir + "/alpha_out.png")));
    EXPECT_TRUE(asked.join(" ").contains("transparency")) << asked.join(" ").toStdString();
    EXPECT_NE(::access((dir + "/alpha_out.png").c_str(), F_OK), 0);

    asked.clear();
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/pages.tif")));
    EXPECT_EQ(win->View()->GetBackgroundStyle(), oxbsSolid);
    answer = true;
    // Saved as the same kind of file, every page is kept without a question.
    EXPECT_TRUE(win->SaveAs(QString::fromStdString(dir + "/pages.tif")));
    // Saving over pages.tif as TIFF keeps both pages, so ConfirmLoss was never called and the list
    // stays empty.
    EXPECT_TRUE(asked.isEmpty()) << asked.join(" ").toStdString();
    EXPECT_EQ(EnumTIFFIm(dir + "/pages.tif"), 2);
    // As another kind, only the shown page goes: that is asked first.
    EXPECT_TRUE(win->SaveAs(QString::fromStdString(dir + "/page.png")));
    // Only the shown page goes to the PNG; the one left out is named in the question as "other 1
    // pages".
    EXPECT_TRUE(asked.join(" ").contains("other 1 pages")) << asked.join(" ").toStdString();

    asked.clear();
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/q60.jpg")));
    EXPECT_TRUE(win->SaveAs(QString::fromStdString(dir + "/again.jpg")));
    EXPECT_TRUE(asked.isEmpty());
    // A JPEG opened at quality 60 is saved again at 60, and without a question.
    EXPECT_EQ(viewer::EstimateJpegQuality(dir + "/again.jpg"), 60);
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/plain.ppm")));
    EXPECT_TRUE(win->SaveAs(QString::fromStdString(dir + "/fromppm.jpg")));
    // A picture from a PPM carries no JPEG quality; its JPEG save comes out at 90.
    EXPECT_EQ(viewer::EstimateJpegQuality(dir + "/fromppm.jpg"), 90);
}

TEST(ViewerWindow, TheBackgroundStaysTheViewersAfterAGifWithItsOwn) {
    const std::string dir = Dir();
    {
        TBitmap b = test::Few(10, 10, 4);
        TOrnelIO io;
        io.SetAttachedBitmap(&b);
        io.Params.GIF_Background = TRGB{0, 0, 255};  // red (blue, green, red)
        io.SaveToFile(dir + "/red.gif");
        ASSERT_FALSE(io.Aborting) << io.AbortReason();
    }
    Write(test::TestImage(10, 10), dir + "/b.ppm");
    auto win = Shown();
    // The view's background before any file is loaded; the GIF below carries a background colour
    // of its own.
    const TColor before = win->View()->GetBackground();
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/red.gif")));
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/b.ppm")));
    EXPECT_EQ(win->View()->GetBackground(), before);
    // The corner of the client, away from the centred image, is that background.
    const TBitmap& pic = win->View()->ClientPicture();
    // The top byte is masked off so only the colour bytes are compared; the 10×10 picture is
    // centred, which leaves the corner (0, 0) outside it.
    EXPECT_EQ(pic.GetPixel(0, 0) & 0xFFFFFF, before & 0xFFFFFF);
}

TEST(ViewerWindow, TheReadoutFollowsAZoomWithoutAMouseMove) {
    const std::string dir = Dir();
    Write(test::TestImage(100, 80), dir + "/a.ppm");
    auto win = Shown();
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/a.ppm")));
    TOrnelView* v = win->View();
    // A point 10 screen pixels right of and below the picture's top-left corner; a 100×80 picture
    // fits this window at 100 %, so it is bitmap pixel (10, 10).
    const QPoint p(v->Geometry().ImageLeft() + 10, v->Geometry().ImageTop() + 10);
    QTest::mouseMove(v->viewport(), p);
    EXPECT_TRUE(win->PixelReadout().startsWith("(10, 10)")) << win->PixelReadout().toStdString();
    // The zoom changes while the pointer stays still, so the readout must be recomputed for the
    // same screen point.
    win->ZoomTo(400);
    // The expected coordinates come from the view's own screen-to-bitmap mapping at the new zoom,
    // where four screen pixels make one bitmap pixel.
    const QString expect = QString("(%1, %2)").arg(v->XScr2Bmp(p.x())).arg(v->YScr2Bmp(p.y()));
    EXPECT_TRUE(win->PixelReadout().startsWith(expect)) << win->PixelReadout().toStdString() << " vs " << expect.toStdString();
}

TEST(ViewerWindow, NextAndPreviousWalkTheFolderInNaturalOrder) {
    const std::string dir = Dir();
    // Five PPMs whose names differ in case and in the width of their numbers; notes.txt is not an
    // image and must stay out of the list.
    for (const char* n : {"img10.ppm", "img2.ppm", "Img3.ppm", "img1.ppm", "img20.ppm"})
        Write(test::TestImage(8, 8), dir + "/" + n);
    test::WriteFile(dir + "/notes.txt", "not an image");
    auto win = Shown();
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/img2.ppm")));
    QStringList names;
    for (const QString& f : win->FolderImages()) names << QFileInfo(f).fileName();
    // Numbers compare by value (2 before 10), and Img3 sits between img2 and img10, so case does
    // not decide the order.
    EXPECT_EQ(names.join(" ").toStdString(), "img1.ppm img2.ppm Img3.ppm img10.ppm img20.ppm");
    ASSERT_TRUE(win->Next());
    EXPECT_TRUE(win->FileName().endsWith("Img3.ppm"));
    // From Img3 two steps reach img10 and then img20; the third goes past the end.
    ASSERT_TRUE(win->Next());
    ASSERT_TRUE(win->Next());
    ASSERT_TRUE(win->Next());  // wraps round
    EXPECT_TRUE(win->FileName().endsWith("img1.ppm"));
    // Previous from the first image wraps to the last.
    ASSERT_TRUE(win->Previous());
    EXPECT_TRUE(win->FileName().endsWith("img20.ppm"));
    // Keys at fit: Right and Space forward, Left and Backspace back.
    QTest::keyClick(win->View(), Qt::Key_Space);
    // Space stepped from img20, the last, round to img1.
    EXPECT_TRUE(win->FileName().endsWith("img1.ppm"));
    QTest::keyClick(win->View(), Qt::Key_Right);
    EXPECT_TRUE(win->FileName().endsWith("img2.ppm"));
    QTest::keyClick(win->View(), Qt::Key_Backspace);
    QTest::keyClick(win->View(), Qt::Key_Left);
    // Backspace went back to img1, and Left wrapped from the first image to img20.
    EXPECT_TRUE(win->FileName().endsWith("img20.ppm"));
}

TEST(ViewerWindow, TurningTheViewLeavesThePixelsOfTheFile) {
    const std::string dir = Dir();
    const TBitmap src = test::TestImage(30, 20);
    Write(src, dir + "/a.ppm");
    auto win = Shown();
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/a.ppm")));
    QTest::keyClick(win->View(), Qt::Key_R);
    // R turns the view: the 30×20 picture shows 20 wide, and its top-left pixel moves to (19, 0),
    // the top-right, so the turn is clockwise.
    EXPECT_EQ(win->View()->GetBitmap()->Width(), 20);
    EXPECT_EQ(win->View()->GetBitmap()->GetPixel(19, 0), src.GetPixel(0, 0));  // top-left goes top-right
    // Turning changes only what is shown, so the picture counts as unmodified.
    EXPECT_FALSE(win->Modified());
    win->MirrorView(false);
    QTest::keyClick(win->View(), Qt::Key_R, Qt::ShiftModifier);
    EXPECT_TRUE(win->SaveAs(QString::fromStdString(dir + "/b.ppm")));
    // After a mirror and a turn back with Shift+R, the saved file still equals the source: the
    // view's orientation is not written into the file's pixels.
    EXPECT_EQ(test::CompareImages(Read(dir + "/b.ppm"), src), "");
    // An edit made while turned lands on the right pixel of the file.
    win->TurnView(true);
    // View pixel (19, 0) is mapped back through the current orientation, so in the file the edit
    // lands at (0, 19).
    win->Edit([&] { win->View()->GetBitmap()->SetPixel(19, 0, 0x0000FF); });
    EXPECT_TRUE(win->SaveAs(QString::fromStdString(dir + "/c.ppm")));
    const TBitmap c = Read(dir + "/c.ppm");
    EXPECT_EQ(c.GetPixel(0, 19) & 0xFFFFFF, 0x0000FFu);  // after the earlier mirror and turns
}

TEST(ViewerWindow, AnExifTurnedPhotoShowsUprightAndSavesAsStored) {
    const std::string dir = Dir();
    // Pillow writes a 60×40 red picture with a 10×10 blue block at its top-left, as a JPEG and as
    // a TIFF, each with orientation tag 274 set to 6.
    ASSERT_EQ(test::RunCmd("/usr/bin/python3 -c \"from PIL import Image; im = Image.new('RGB', (60, 40), (200, 30, 30)); "
                           "im.paste((0, 0, 255), (0, 0, 10, 10)); ex = Image.Exif(); ex[274] = 6; "
                           "im.save('" + dir + "/o6.jpg', exif=ex, quality=95); im.save('" + dir +
                           "/o6.tif', tiffinfo={274: 6})\""),
              0);
    auto win = Shown();
    for (const char* n : {"/o6.jpg", "/o6.tif"}) {
        ASSERT_TRUE(win->Open(QString::fromStdString(dir + n))) << n;
        const TBitmap& b = *win->View()->GetBitmap();
        // Orientation 6 swaps the sides, so the 60×40 stored picture shows as 40×60.
        EXPECT_EQ(b.Width(), 40) << n;
        EXPECT_EQ(b.Height(), 60) << n;
        // The stored top-left block is shown top right.
        EXPECT_GT(b.GetPixel(35, 4) >> 16 & 0xFF, 200u) << n;
        EXPECT_FALSE(win->Modified());
    }
    // The last file opened is o6.tif; saving writes the picture as stored, 60 wide with the block
    // at the top-left, not as shown.
    ASSERT_TRUE(win->SaveAs(QString::fromStdString(dir + "/again.tif")));
    const TBitmap again = Read(dir + "/again.tif");
    EXPECT_EQ(again.Width(), 60);
    EXPECT_GT(again.GetPixel(4, 4) >> 16 & 0xFF, 200u);
}

TEST(ViewerWindow, UndoAndRedoSeveralSteps) {
    const std::string dir = Dir();
    Write(test::TestImage(20, 20), dir + "/a.ppm");
    auto win = Shown();
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/a.ppm")));
    // states[0] is the opened picture, and states[k] is the picture after the k-th edit.
    std::vector<TBitmap> states{*win->View()->GetBitmap()};
    for (int i = 0; i < 3; ++i) {
        // Edit runs the lambda before returning, since the push below already sees the change, so
        // each step sets pixel (i, i) with its own i.
        win->Edit([&] { win->View()->GetBitmap()->SetPixel(i, i, 0x00FF00); });
        states.push_back(*win->View()->GetBitmap());
    }
    // Three undos walk back through states[2], [1] and [0]; a fourth has nothing left and returns
    // false.
    for (int i = 2; i >= 0; --i) {
        ASSERT_TRUE(win->Undo());
        EXPECT_EQ(test::CompareImages(*win->View()->GetBitmap(), states[std::size_t(i)]), "") << i;
    }
    EXPECT_FALSE(win->Undo());
    // Redo replays the same steps up to states[3], then returns false at the end.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(win->Redo());
        EXPECT_EQ(test::CompareImages(*win->View()->GetBitmap(), states[std::size_t(i)]), "") << i;
    }
    EXPECT_FALSE(win->Redo());
    // Undo across a turn of the view comes back in the view's orientation.
    win->TurnView(true);
    ASSERT_TRUE(win->Undo());
    // The undone picture is states[2] put through the view's current orientation, so undo keeps
    // the turn.
    EXPECT_EQ(test::CompareImages(*win->View()->GetBitmap(), viewer::Oriented(states[2], {1, false})), "");
}

TEST(ViewerWindow, FitNeverEnlargesUnlessAskedAndIsKeptOnResize) {
    const std::string dir = Dir();
    Write(test::TestImage(50, 40), dir + "/small.ppm");
    Write(test::TestImage(1200, 900), dir + "/large.ppm");
    auto win = Shown(400, 300);
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/small.ppm")));
    // A 50×40 picture already fits 400×300 and stays at 100 % instead of being enlarged.
    EXPECT_EQ(win->View()->GetZoom(), 100);
    win->SetEnlarge(true);
    EXPECT_GT(win->View()->GetZoom(), 100);
    win->SetEnlarge(false);
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/large.ppm")));
    // 1200×900 does not fit 400×300 at 100 %, so the fitted zoom z is below 100.
    const double z = win->View()->GetZoom();
    EXPECT_LT(z, 100);
    win->resize(800, 600);
    QApplication::processEvents();
    // Two rounds of events let the resize reach the view before the zoom is read.
    QApplication::processEvents();
    // The window doubles in each side, so the fitted zoom should about double; 1.5 leaves room for
    // the status bar and frame, which keep their size.
    EXPECT_GT(win->View()->GetZoom(), z * 1.5);
    // Keys: 1 is 100 %, F fits, + and - step.
    QTest::keyClick(win->View(), Qt::Key_1);
    EXPECT_EQ(win->View()->GetZoom(), 100);
    QTest::keyClick(win->View(), Qt::Key_Plus);
    EXPECT_GT(win->View()->GetZoom(), 100);
    QTest::keyClick(win->View(), Qt::Key_Minus);
    QTest::keyClick(win->View(), Qt::Key_Minus);
    // Two steps down from just above 100 % end below it.
    EXPECT_LT(win->View()->GetZoom(), 100);
    QTest::keyClick(win->View(), Qt::Key_F);
    // F refits to the 800×600 window, which is below 100 % for this picture.
    EXPECT_LT(win->View()->GetZoom(), 100);
    win->resize(400, 300);
    QApplication::processEvents();
    QApplication::processEvents();
    // Back at 400×300, fitting is kept and the zoom returns to within 5 % of z.
    EXPECT_NEAR(win->View()->GetZoom(), z, z * 0.05);
    // At 100 % the arrows scroll by a tenth of the window.
    QTest::keyClick(win->View(), Qt::Key_1);
    const int x0 = win->View()->GetViewX();
    QTest::keyClick(win->View(), Qt::Key_Right);
    // At 100 % Right scrolls instead of changing the file: by the viewport width divided by 10 in
    // integers, e.g. 39 for a 398-pixel viewport.
    EXPECT_EQ(win->View()->GetViewX() - x0, win->View()->viewport()->width() / 10);
    EXPECT_TRUE(win->FileName().endsWith("large.ppm"));
}

TEST(ViewerWindow, TheWheelZoomsAroundThePointer) {
    const std::string dir = Dir();
    // Larger than the window at 100 %, so every step can keep the point.
    Write(test::TestImage(1000, 800), dir + "/a.ppm");
    auto win = Shown(400, 300);
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/a.ppm")));
    // Starts at 100 % so the point below is over the picture and every zoom step has room to keep
    // it there.
    win->ZoomTo(100);
    TOrnelView* v = win->View();
    const QPoint p(v->Geometry().ImageLeft() + 250, v->Geometry().ImageTop() + 150);
    // The bitmap pixel under the pointer before zooming; after zooming it must still be under p,
    // within one pixel.
    const int bx = v->XScr2Bmp(p.x()), by = v->YScr2Bmp(p.y());
    for (int i = 0; i < 6; ++i) {
        // One notch (+120 of vertical angle delta) with Control held, sent straight to the
        // viewport.
        QWheelEvent e(p, v->viewport()->mapToGlobal(p), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(v->viewport(), &e);
    }
    // Six notches take the zoom from 100 % past 150 %.
    EXPECT_GT(v->GetZoom(), 150);
    EXPECT_NEAR(v->XScr2Bmp(p.x()), bx, 1);
    EXPECT_NEAR(v->YScr2Bmp(p.y()), by, 1);
    const double z = v->GetZoom();
    QWheelEvent out(p, v->viewport()->mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
    QApplication::sendEvent(v->viewport(), &out);
    EXPECT_LT(v->GetZoom(), z);  // towards the user zooms out
}

TEST(ViewerHelpers, NaturalOrderJpegQualityOrientationAndHistory) {
    using viewer::NaturalLess;
    const std::pair<const char*, const char*> less[] = {
        {"a2", "a10"}, {"img1.png", "Img2.png"}, {"x", "x1"}, {"a007", "a8"}, {"a1b2", "a1b10"}, {"B", "c"}};
    for (const auto& [a, b] : less) {
        EXPECT_TRUE(NaturalLess(a, b)) << a << " < " << b;
        EXPECT_FALSE(NaturalLess(b, a)) << b << " !< " << a;
    }
    const std::string dir = Dir();
    for (int q : {10, 35, 50, 75, 90, 97}) {
        const std::string n = dir + "/q" + std::to_string(q) + ".jpg";
        Write(test::TestImage(16, 16), n, q);
        // The estimate must give back the exact quality each file was written at.
        EXPECT_EQ(viewer::EstimateJpegQuality(n), q);
    }
    Write(test::TestImage(16, 16), dir + "/x.ppm");
    // A file that is not a JPEG gives -1.
    EXPECT_EQ(viewer::EstimateJpegQuality(dir + "/x.ppm"), -1);

    // Each EXIF orientation shows the same upright picture, and undoes exactly.
    const TBitmap up = test::TestImage(5, 3);
    for (int e = 1; e <= 8; ++e) {
        const viewer::TOrientation o = viewer::TOrientation::FromExif(e);
        const TBitmap stored = viewer::Unoriented(up, o);
        // For each of the eight EXIF orientations, the upright picture goes to its stored form and
        // back, so Oriented must invert Unoriented exactly.
        EXPECT_EQ(test::CompareImages(viewer::Oriented(stored, o), up), "") << e;
        // Orientations 5 to 8 swap the sides, so the 5×3 picture is stored 3 wide.
        EXPECT_EQ(stored.Width(), e >= 5 ? 3 : 5) << e;
    }
    // EXIF 6: the stored top-left pixel is shown top-right.
    const TBitmap stored6 = viewer::Unoriented(up, viewer::TOrientation::FromExif(6));
    // Under orientation 6 the stored top-left pixel is the upright top-right one, (4, 0) of the
    // 5-wide picture.
    EXPECT_EQ(stored6.GetPixel(0, 0), up.GetPixel(4, 0));

    // The history drops its oldest steps past its bound and keeps one however large.
    viewer::THistory h(3, 4 * 10 * 10 * 3);
    for (int i = 0; i < 6; ++i) h.Push({test::TestImage(10, 10), {}});
    // Six pushes against a first bound of 3 leave only 3 undo steps.
    EXPECT_EQ(h.UndoSteps(), 3u);
    viewer::THistory small(10, 100);
    small.Push({test::TestImage(50, 50), {}});
    small.Push({test::TestImage(50, 50), {}});
    // Two 50×50 pictures against a second bound of 100 still leave one step.
    EXPECT_EQ(small.UndoSteps(), 1u);
}

TEST(ViewerWindow, QuittingWithUnsavedEditsAsksAndCancelKeepsTheWindow) {
    const std::string dir = Dir();
    // The interactive window keeps recent files in the user's settings: here, in the test's folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir));
    Write(test::TestImage(20, 20), dir + "/a.ppm");
    Write(test::TestImage(30, 20), dir + "/b.ppm");
    ViewerWindow win(true);
    win.resize(300, 200);
    win.show();
    QApplication::processEvents();
    ASSERT_TRUE(win.Open(QString::fromStdString(dir + "/a.ppm")));
    win.Edit([&] { win.View()->GetBitmap()->SetPixel(0, 0, 0); });
    // Answers the next question with `button`, noting its text.
    QString question;
    // The timer must be set before the call that raises the question, since that call returns only
    // once the modal box is answered; 50 ms later the active modal box is found, its text recorded
    // and `button` clicked.
    auto answer = [&](QMessageBox::StandardButton button) {
        QTimer::singleShot(50, [&question, button] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                question = box->text();
                box->button(button)->click();
            }
        });
    };
    answer(QMessageBox::Cancel);
    // Cancel refuses the close: close returns false, and the window stays shown with its edits.
    EXPECT_FALSE(win.close());
    EXPECT_TRUE(question.contains("unsaved changes")) << question.toStdString();
    EXPECT_TRUE(win.isVisible());
    EXPECT_TRUE(win.Modified());
    // Opening another file asks too; Cancel keeps the edits.
    question.clear();
    answer(QMessageBox::Cancel);
    // Cancel refuses the open, so it returns false and the 20-wide a.ppm stays shown.
    EXPECT_FALSE(win.Open(QString::fromStdString(dir + "/b.ppm")));
    EXPECT_FALSE(question.isEmpty());
    EXPECT_EQ(win.View()->GetBitmap()->Width(), 20);
    // Save writes the edits over the file, then the window closes without asking.
    answer(QMessageBox::Save);
    EXPECT_TRUE(win.close());
    // The edit set pixel (0, 0) to 0, and the file read back now holds it.
    EXPECT_EQ(Read(dir + "/a.ppm").GetPixel(0, 0) & 0xFFFFFF, 0u);
    // The saved file is among the recent files, read from the settings folder set at the start.
    EXPECT_TRUE(QSettings("ornel", "ornel-viewer").value("recent").toStringList().contains(
        QFileInfo(QString::fromStdString(dir + "/a.ppm")).absoluteFilePath()));
}

TEST(ViewerWindow, PropertiesNameTheFilesFacts) {
    const std::string dir = Dir();
    {
        // A two-frame GIF.
        TBitmap b = test::Few(12, 9, 4);
        TOrnelIO io;
        io.SetAttachedBitmap(&b);
        io.SaveToFile(dir + "/two.gif");
        io.Params.GIF_ImageIndex = 1;
        // Frame index 1 appends a second frame; the call returns the new count, 2.
        ASSERT_EQ(io.InsertToFileGif(dir + "/two.gif"), 2);
    }
    // Pillow writes a 30×20 JPEG with EXIF orientation 8, quality 70 and 150 dpi.
    ASSERT_EQ(test::RunCmd("/usr/bin/python3 -c \"from PIL import Image; ex = Image.Exif(); ex[274] = 8; "
                           "Image.new('RGB', (30, 20), (1, 2, 3)).save('" + dir + "/o8.jpg', exif=ex, quality=70, dpi=(150, 150))\""),
              0);
    auto win = Shown();
    // Shows the properties dialog and returns the text of all its labels, each followed by "|".
    auto shown = [&]() {
        QString text;
        // Set before ShowProperties, whose dialog must close before it returns: the timer collects
        // the labels of each visible dialog, then rejects it.
        QTimer::singleShot(50, [&text] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
                    // Each value's label, then the row's name.
                    for (QLabel* l : d->findChildren<QLabel*>()) text += l->text() + "|";
                    d->reject();
                }
        });
        win->ShowProperties();
        return text.toStdString();
    };
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/o8.jpg")));
    const std::string jpeg = shown();
    // The size given is the stored 30 × 20, although orientation 8 shows the picture 20 wide;
    // "about 70" is the estimated quality.
    for (const char* part : {"JPEG", "30 × 20 pixels", "150 × 150 dpi", "about 70", "|8|EXIF orientation|"})
        EXPECT_NE(jpeg.find(part), std::string::npos) << part << " in " << jpeg;
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/two.gif")));
    const std::string gif = shown();
    EXPECT_NE(gif.find("|2|Pages or frames|"), std::string::npos) << gif;
}

TEST(ViewerWindow, TransparentPixelsShowACheckerboardUntilAnEdit) {
    const std::string dir = Dir();
    // Left half transparent, right half opaque blue; a half-transparent band.
    ASSERT_EQ(test::RunCmd("/usr/bin/python3 -c \"from PIL import Image; im = Image.new('RGBA', (64, 32), (0, 0, 255, 255)); "
                           "[im.putpixel((x, y), (0, 0, 0, 0)) for x in range(32) for y in range(32)]; "
                           "im.save('" + dir + "/half.png')\""), 0);
    // Pillow made a 64×32 opaque blue picture whose left 32 columns are fully transparent.
    auto win = Shown(400, 300);
    ASSERT_TRUE(win->Open(QString::fromStdString(dir + "/half.png")));
    ASSERT_TRUE(win->View()->HasAlphaPlane());
    // At 400 % each bitmap pixel covers 4×4 screen pixels, which the sampling below relies on.
    win->ZoomTo(400);
    QApplication::processEvents();
    const QImage shot = win->View()->viewport()->grab().toImage();
    const TOXViewGeometry& g = win->View()->Geometry();
    // Over the transparent half: the two greys of the checkerboard, nothing else.
    std::set<QRgb> seen;
    // Every third screen pixel over 98×58 from the picture's corner: at 400 % that is bitmap
    // columns 0 to 24 and rows 0 to 14, all inside the transparent 32 columns.
    for (int y = g.ImageTop() + 2; y < g.ImageTop() + 60; y += 3)
        for (int x = g.ImageLeft() + 2; x < g.ImageLeft() + 100; x += 3) seen.insert(shot.pixel(x, y) & 0xFFFFFF);
    // Only the two checkerboard greys may appear; no blue or mixed shade shows through the
    // transparent pixels.
    EXPECT_EQ(seen, (std::set<QRgb>{0xCCCCCC, 0xFFFFFF}));
    // Over the opaque half: the picture.
    EXPECT_EQ(shot.pixel(g.ImageLeft() + 200, g.ImageTop() + 20) & 0xFFFFFF, 0x0000FFu);
    // An edit changes the pixels: the file's transparency no longer applies.
    win->Edit([&] { win->View()->GetBitmap()->SetPixel(0, 0, 0); });
    EXPECT_FALSE(win->View()->HasAlphaPlane());
}
