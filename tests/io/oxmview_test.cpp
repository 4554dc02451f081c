// The thumbnail grid without a display: layout tables, seeks, selection and
// lending, the last-operation notices, playing on a driven timer, loading
// by name and by ID, and painting into a bitmap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/oxmgrid.h"
#include "host/canvas.h"
#include "host/mainthread.h"
#include "io/ornelio.h"
#include "io/oxmview.h"
#include "proc/ornelproc.h"
#include "support/testutil.h"

using namespace ornel;
using namespace ornel::test;

namespace {

// A grid of n images of distinct colours, in a client of the given size.
void Fill(TOXMView& g, int n, int clientW = 330, int clientH = 250) {
    g.SetClientSize(clientW, clientH);
    for (int i = 0; i < n; ++i) {
        g.InsertImageEx(i);
        g.SetImageEx(i, Solid(40, 30, TColor(0x10 * (i + 1))));
    }
    g.Update();
}

}  // namespace

TEST(OXMGrid, LayoutTables) {
    struct Case {
        int gridWidth, clientW, count, index, x, y, row, col, extentW, extentH;
    } cases[] = {
        // As many as fit in 330 pixels: (330 − 4) div 104 = 3 columns.
        {-1, 330, 10, 4, 108, 108, 1, 1, 316, 420},
        // One row.
        {0, 330, 10, 9, 940, 4, 0, 9, 1044, 108},
        // Two columns given.
        {2, 330, 5, 4, 4, 212, 2, 0, 212, 316},
        // A client too narrow for one cell: a computed 0 never wraps.
        {-1, 50, 3, 2, 212, 4, 0, 2, 316, 108},
        // No images: one empty cell's extent.
        {-1, 330, 0, -1, 0, 0, 0, 0, 104, 104},
    };
    for (const Case& c : cases) {
        TOXMGridMetrics m;
        m.GridWidth = c.gridWidth;
        std::vector<TOXMCell> cells;
        int ew = 0, eh = 0;
        OXMGridLayout(m, c.clientW, c.count, cells, ew, eh);
        SCOPED_TRACE("grid width " + std::to_string(c.gridWidth) + ", count " + std::to_string(c.count));
        EXPECT_EQ(ew, c.extentW);
        EXPECT_EQ(eh, c.extentH);
        if (c.index >= 0) {
            EXPECT_EQ(cells[std::size_t(c.index)].X, c.x);
            EXPECT_EQ(cells[std::size_t(c.index)].Y, c.y);
            EXPECT_EQ(cells[std::size_t(c.index)].Row, c.row);
            EXPECT_EQ(cells[std::size_t(c.index)].Col, c.col);
        }
    }
    // Single display puts every cell on the same place.
    TOXMGridMetrics single;
    single.DisplayMode = mdSingle;
    std::vector<TOXMCell> cells;
    int ew = 0, eh = 0;
    OXMGridLayout(single, 330, 4, cells, ew, eh);
    EXPECT_EQ(cells[3].X, 4);
    EXPECT_EQ(cells[3].Y, 4);
    // Hand-made zero cells and negative gaps do not divide by zero.
    TOXMGridMetrics bad;
    bad.ThumbWidth = 0;
    bad.ThumbHeight = -5;
    bad.HorizBorder = -3;
    bad.GridWidth = -1;
    EXPECT_EQ(OXMGridColumns(bad, 10), 10);
    EXPECT_GE(OXMGridRowsPerPage(bad, 10), 1);
}

TEST(OXMGrid, ThumbSizes) {
    int w = 0, h = 0;
    OXMThumbSize(400, 200, 100, 100, w, h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    OXMThumbSize(50, 50, 100, 100, w, h);  // smaller images are enlarged
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    OXMThumbSize(10000, 1, 100, 100, w, h);  // never below one pixel
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 1);
}

TEST(OXMView, PropertiesHoldSaneValues) {
    TOXMView g;
    g.SetThumbWidth(0);
    g.SetThumbHeight(-4);
    g.SetHorizBorder(-1);
    g.SetVertBorder(-1);
    g.SetSelectionWidth(-2);
    EXPECT_EQ(g.GetThumbWidth(), 1);
    EXPECT_EQ(g.GetThumbHeight(), 1);
    EXPECT_EQ(g.GetHorizBorder(), 0);
    EXPECT_EQ(g.GetVertBorder(), 0);
    EXPECT_EQ(g.GetSelectionWidth(), 0);
}

TEST(OXMView, OutOfRangeIndexesDoNothing) {
    TOXMView g;
    Fill(g, 3);
    const TBitmap b = Solid(5, 5, 0xFF);
    for (int i : {-1, 3, 1000}) {
        g.SetImageEx(i, b);
        g.SetImage(i, b);
        g.SetImageRect(i, b, 0, 0, 9, 9);
        g.SetImageFileName(i, "x.png");
        g.SetImageID(i, 7);
        g.SetImageBackground(i, 0xFF);
        g.SetImageDelayTime(i, 5);
        g.SetSelectedItem(i);
        g.DeleteImage(i);
        g.MoveImage(i, 0);
        g.MoveImage(0, -1);
        EXPECT_EQ(g.GetImageWidth(i), 0);
        EXPECT_EQ(g.GetImageID(i), -1);
        EXPECT_EQ(g.GetImageFileName(i), "");
        EXPECT_EQ(g.GetImageX(i), 0);
        EXPECT_EQ(g.GetImageVisibility(i), 0);
        EXPECT_EQ(g.GetBitmap(i), nullptr);
        g.ReleaseBitmap(i);
    }
    EXPECT_EQ(g.GetImageCount(), 3);
    EXPECT_EQ(g.SelectedImage(), -1);
    g.InsertImage(-1);
    EXPECT_EQ(g.GetImageCount(), 3);
}

TEST(OXMView, SelectionLendsAndWritesBack) {
    TOXMView g;
    Fill(g, 3);
    int selected = -1;
    g.OnImageSelect = [&](TObject*, int i) { selected = i; };
    g.SetSelectedItem(1);
    EXPECT_EQ(selected, 1);
    TBitmap* lent = g.GetFBitmap();
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(lent, g.GetBitmap());
    EXPECT_EQ(lent->GetPixel(0, 0), 0x20);
    // An attached component edits the lent bitmap; moving on writes it back.
    lent->SetPixel(0, 0, 0x123456);
    g.SetSelectedItem(2);
    TBitmap* again = g.GetBitmap(1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetPixel(0, 0), 0x123456);
    g.ReleaseBitmap(1);
    // Deselecting leaves a stand-in bitmap, never null.
    g.Deselect();
    EXPECT_EQ(g.GetFBitmap(), nullptr);
    ASSERT_NE(g.GetBitmap(), nullptr);
    EXPECT_TRUE(g.GetBitmap()->Empty());
}

TEST(OXMView, DeletionKeepsTheRightSelection) {
    struct Case {
        int count, selected, deleted, expect;
    } cases[] = {
        {5, 4, 4, 3},   // the selected last image: the new last one
        {5, 3, 1, 2},   // before the selection: the same image stays selected
        {5, 1, 3, 1},   // after it: unchanged
        {5, 2, 2, 2},   // the selected one, not last: its successor
        {1, 0, 0, -1},  // the only one
    };
    for (const Case& c : cases) {
        TOXMView g;
        Fill(g, c.count);
        g.SetSelectedItem(c.selected);
        const TColor kept = c.selected == c.deleted ? -1 : g.GetFBitmap()->GetPixel(0, 0);
        g.DeleteImage(c.deleted);
        SCOPED_TRACE(std::to_string(c.selected) + " / " + std::to_string(c.deleted));
        EXPECT_EQ(g.SelectedImage(), c.expect);
        if (kept >= 0) EXPECT_EQ(g.GetFBitmap()->GetPixel(0, 0), kept);
    }
}

TEST(OXMView, LastOperationReachesEveryListener) {
    std::vector<std::pair<int, int>> a, b;
    TOXMView g;
    g.RegisterBitmapChangeEvent([&](TObject*, bool) {
        const int op = g.GetLastOp();
        if (op) a.push_back({op, g.GetLastOpIdx()});
    });
    g.RegisterBitmapChangeEvent([&](TObject*, bool) {
        const int op = g.GetLastOp();
        if (op) b.push_back({op, g.GetLastOpIdx()});
    });
    g.InsertImageEx(0);
    g.InsertImageEx(0);
    g.DeleteImage(1);
    g.Update();  // a plain update repeats nothing
    const std::vector<std::pair<int, int>> expect = {{1, 0}, {1, 0}, {2, 1}};
    EXPECT_EQ(a, expect);
    EXPECT_EQ(b, expect);
    // Read by the application afterwards: once, then 0.
    TOXMView h;
    h.InsertImageEx(0);
    EXPECT_EQ(h.GetLastOp(), 1);
    EXPECT_EQ(h.GetLastOp(), 0);
}

TEST(OXMView, SeekTable) {
    // 3 columns (client 330), 2 rows a page (client height 2 × 104 + 4 = 212).
    struct Case {
        int count, gridWidth, from;
        TOXSeek seek;
        int expect;
    } cases[] = {
        {10, -1, 2, iskPagDown, 8}, {8, -1, 2, iskPagDown, 2},  // fewer than 9: nothing changes
        {10, -1, 8, iskPagUp, 2},   {10, -1, 4, iskUp, 1},     {10, -1, 1, iskUp, 0},
        {10, -1, 8, iskDown, 9},    {10, -1, 4, iskLeft, 3},   {10, -1, 0, iskLeft, 0},
        {10, -1, 9, iskRight, 9},   {10, -1, 5, iskFirst, 0},  {10, -1, 0, iskLast, 9},
        {10, 0, 4, iskUp, 3},       {10, 0, 4, iskDown, 5},  // one row: up and down move by one
        {10, -1, -1, iskRight, -1}, {10, -1, -1, iskLast, 9},
    };
    for (const Case& c : cases) {
        TOXMView g;
        g.SetGridWidth(c.gridWidth);
        Fill(g, c.count, 330, 212);
        if (c.from >= 0) g.SetSelectedItem(c.from);
        g.SelectSeek(c.seek);
        SCOPED_TRACE("from " + std::to_string(c.from) + " seek " + std::to_string(int(c.seek)));
        EXPECT_EQ(g.SelectedImage(), c.expect);
    }
    // Seeking scrolls the new selection into view.
    TOXMView g;
    g.SetGridWidth(-1);
    Fill(g, 30, 330, 212);
    g.SetSelectedItem(0);
    g.SelectSeek(iskLast);
    EXPECT_EQ(g.GetImageVisibility(29), 2);
    EXPECT_GT(g.GetViewY(), 0);
    g.SelectSeek(iskFirst);
    EXPECT_EQ(g.GetViewY(), 0);
    // An empty list ignores every seek.
    TOXMView empty;
    empty.SelectSeek(iskLast);
    EXPECT_EQ(empty.SelectedImage(), -1);
}

TEST(OXMView, ScrollingAndHitTesting) {
    TOXMView g;
    g.SetGridWidth(-1);
    Fill(g, 10, 330, 212);  // extent 316 × 420
    int mx = 0, my = 0;
    g.GetMaxViewXY(mx, my);
    EXPECT_EQ(mx, 0);
    EXPECT_EQ(my, 420 - 212);
    g.SetViewXY(-50, 10000);
    EXPECT_EQ(g.GetViewX(), 0);
    EXPECT_EQ(g.GetViewY(), my);
    g.SetViewY(100);
    // Image 4 lies at (108, 108); scrolled by 100 its cell starts at y 8.
    EXPECT_EQ(g.ImageAtPos(108, 8), 4);
    EXPECT_EQ(g.ImageAtPos(207, 107), 4);  // the last pixel of the cell
    EXPECT_EQ(g.ImageAtPos(106, 50), -1);  // in the gap
    EXPECT_EQ(g.LineStep(false), 104);
    EXPECT_EQ(g.PageStep(false), 212);
    g.VScrollBarParams.LineIncrement = 7;
    EXPECT_EQ(g.LineStep(false), 7);
    g.WheelScroll(-1);
    EXPECT_EQ(g.GetViewY(), 204);
}

TEST(OXMView, MovingAnImageKeepsItsSelectionAndNotifies) {
    std::vector<int> ops;
    TOXMView g;
    Fill(g, 4);
    g.SetSelectedItem(1);
    g.RegisterBitmapChangeEvent([&](TObject*, bool) {
        if (g.GetLastOp() == oxmopMove) {
            ops.push_back(g.GetLastOpFrom());
            ops.push_back(g.GetLastOpIdx());
        }
    });
    g.MoveImage(1, 3);
    EXPECT_EQ(ops, (std::vector<int>{1, 3}));
    EXPECT_EQ(g.SelectedImage(), 3);
    EXPECT_EQ(g.GetFBitmap()->GetPixel(0, 0), 0x20);
    g.MoveImage(0, 99);  // to the end
    EXPECT_EQ(g.SelectedImage(), 2);
}

TEST(OXMView, PlayingOnADrivenTimer) {
    int changes = 0;
    TOXMView g;
    Fill(g, 3);
    g.SetImageDelayTime(0, 0);
    g.SetImageDelayTime(1, 250);
    g.SetImageDelayTime(2, 40);
    g.SetSelectedItem(1);
    g.PlayLoop = false;
    g.RegisterBitmapChangeEvent([&](TObject*, bool) { ++changes; });
    g.SetPlaying(true);
    EXPECT_TRUE(g.Playing());
    EXPECT_EQ(g.GetDisplayMode(), mdSingle);
    EXPECT_EQ(g.SelectedImage(), -1);
    EXPECT_EQ(g.PendingFrameDelay(), 10);  // frame 0 has delay 0: shown for 10 ms
    // Clicks, keys and selections do nothing while playing.
    g.SetSelectedItem(2);
    g.KeyDown(TOXMView::mkRight);
    EXPECT_EQ(g.SelectedImage(), -1);
    g.PlayFrame();
    EXPECT_EQ(g.PendingFrameDelay(), 250);
    g.PlayFrame();
    EXPECT_EQ(g.VisibleFrame(), 0);  // after the last image the frame returns to 0
    // Without looping, playing ends there and the selection and mode come back.
    EXPECT_FALSE(g.Playing());
    EXPECT_EQ(g.GetDisplayMode(), mdGrid);
    EXPECT_EQ(g.SelectedImage(), 1);
    EXPECT_GT(changes, 0);
    // Inserting stops playing.
    g.PlayLoop = true;
    g.SetPlaying(true);
    g.InsertImageEx(0);
    EXPECT_FALSE(g.Playing());
}

TEST(OXMView, ObtainsByIdAndByFileName) {
    int asked = 0;
    TOXMView g;
    g.SetClientSize(400, 200);
    g.OnImageIDRequest = [&](TObject*, int id, TBitmap& b) {
        ++asked;
        if (id == 7) b = Solid(20, 10, 0x00FF00);
    };
    g.InsertImageEx(0);
    g.SetImageID(0, 7);
    g.InsertImageEx(1);
    g.SetImageID(1, 8);  // the application answers nothing: nothing is stored
    const std::string png = TempPath(".png");
    {
        TBitmap b = Solid(60, 30, 0x0000FF);
        TOrnelIO io;
        io.SetAttachedBitmap(&b);
        io.SaveToFile(png);
    }
    g.InsertImageEx(2);
    g.SetImageFileName(2, png);
    g.InsertImageEx(3);
    g.SetImageFileName(3, "/nonexistent/file.png");
    TBitmap surface(400, 200, pf24bit);
    g.PaintTo(surface.Canvas());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(g.GetImageWidth(0), 20);
    EXPECT_FALSE(g.IsImageStored(1));
    EXPECT_EQ(g.GetImageWidth(2), 60);
    EXPECT_FALSE(g.IsImageStored(3));
    // Lending obtains too.
    TBitmap* b = g.GetBitmap(2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetPixel(5, 5), 0x0000FF);
    g.ReleaseBitmap(2);
    // RemoveCorrupted removes the failed image after the paint, never during it.
    g.RemoveCorrupted = true;
    g.PaintTo(surface.Canvas());
    EXPECT_EQ(g.GetImageCount(), 4);
    OXProcessMainThreadQueue();
    EXPECT_EQ(g.GetImageCount(), 3);
    std::remove(png.c_str());
}

TEST(OXMView, ThumbnailStorageReducesToTheCell) {
    TOXMView g;
    g.SetStoreType(oxtThumb);
    g.InsertImageEx(0);
    g.SetImageEx(0, TestImage(400, 200));
    EXPECT_EQ(g.GetImageWidth(0), 100);
    EXPECT_EQ(g.GetImageHeight(0), 50);
    g.InsertImageEx(1);
    g.SetImageEx(1, BlackAndWhite(300, 300));
    EXPECT_EQ(g.GetImageWidth(1), 100);
    EXPECT_EQ(g.GetImageBitCount(1), 24);
    g.ThumbnailFilter = rfNone;
    g.InsertImageEx(2);
    g.SetImageEx(2, Solid(50, 50, 0xFF));  // enlarged
    EXPECT_EQ(g.GetImageWidth(2), 100);
}

TEST(OXMView, PaintsCellsAndTheSelectionFrame) {
    TOXMView g;
    g.SetBackground(0xFFFFFF);
    g.SetGridWidth(-1);
    g.SetClientSize(330, 212);
    g.InsertImageEx(0);
    g.SetImageEx(0, Solid(400, 200, 0x0000FF));  // drawn 100 × 50 at cell offset (0, 25)
    g.InsertImageEx(1);
    g.SetImageEx(1, Solid(50, 50, 0x00FF00));  // drawn 100 × 100
    g.SetSelectedItem(1);
    g.SetFocused(true);
    TBitmap s(330, 212, pf24bit);
    g.PaintTo(s.Canvas());
    EXPECT_EQ(s.GetPixel(4, 4 + 24), 0xFFFFFF);
    EXPECT_EQ(s.GetPixel(4, 4 + 25), 0x0000FF);
    EXPECT_EQ(s.GetPixel(103, 4 + 74), 0x0000FF);
    EXPECT_EQ(s.GetPixel(4, 4 + 75), 0xFFFFFF);
    EXPECT_EQ(s.GetPixel(108, 4), 0x00FF00);
    EXPECT_EQ(s.GetPixel(207, 103), 0x00FF00);
    // The selection frame: three pixels outside the cell in the focused colour.
    EXPECT_EQ(s.GetPixel(107, 50), 0x0000FF);
    EXPECT_EQ(s.GetPixel(105, 50), 0x0000FF);
    EXPECT_EQ(s.GetPixel(104, 50), 0xFFFFFF);
    // Without the focus the frame is one pixel wide.
    g.SetFocused(false);
    g.PaintTo(s.Canvas());
    EXPECT_EQ(s.GetPixel(107, 50), 0x0000FF);
    EXPECT_EQ(s.GetPixel(106, 50), 0xFFFFFF);
}

TEST(OXMView, AsyncLoadingFillsCellsAsTheyArrive) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(TempPath("-grid"));
    fs::create_directories(dir);
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        TBitmap b = Solid(64 + i, 48, TColor(0x101010 * (i + 1)));
        TOrnelIO io;
        io.SetAttachedBitmap(&b);
        names.push_back((dir / ("img" + std::to_string(i) + ".bmp")).string());
        io.SaveToFile(names.back());
    }
    {
        TOXMView g;
        g.SetAsyncLoading(true);
        g.UseDesktopThumbnails = false;
        g.SetStoreType(oxtThumb);
        g.SetGridWidth(-1);
        g.SetClientSize(330, 212);
        for (int i = 0; i < 6; ++i) {
            g.InsertImageEx(i);
            g.SetImageFileName(i, names[std::size_t(i)]);
        }
        TBitmap s(330, 212, pf24bit);
        g.PaintTo(s.Canvas());
        // Nothing was decoded on this thread.
        for (int i = 0; i < 6; ++i) EXPECT_FALSE(g.IsImageStored(i));
        for (int spin = 0; spin < 2000 && g.PendingLoads() > 0; ++spin) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        OXProcessMainThreadQueue();
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(g.IsImageStored(i)) << i;
            EXPECT_EQ(g.GetImageWidth(i), 100);
        }
        // A grid that goes while loads are queued drops them safely.
        g.Clear();
        for (int i = 0; i < 6; ++i) {
            g.InsertImageEx(i);
            g.SetImageFileName(i, names[std::size_t(i)]);
        }
        g.PaintTo(s.Canvas());
    }
    OXProcessMainThreadQueue();
    fs::remove_all(dir);
}

TEST(OXMView, AttachedComponentsWorkOnTheLentImage) {
    TOXMView g;
    Fill(g, 3);
    TOrnelProc proc;
    proc.SetAttachedOrnel(&g);
    proc.SetAutoUndo(false);
    g.SetSelectedItem(1);
    proc.Negative();
    g.SetSelectedItem(2);  // moving on writes the edit back
    TBitmap* b = g.GetBitmap(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetPixel(0, 0), 0xFFFFDF);
    g.ReleaseBitmap(1);
    // An I/O component attached to the grid loads into the selected cell.
    const std::string png = TempPath(".png");
    {
        TBitmap src = Solid(7, 5, 0x00FF00);
        TOrnelIO io;
        io.SetAttachedBitmap(&src);
        io.SaveToFile(png);
    }
    g.InsertImage(3);  // a new, empty cell, selected
    TOrnelIO io;
    io.SetAttachedOrnel(&g);
    io.LoadFromFile(png);
    ASSERT_FALSE(io.Aborting) << io.AbortReason();
    EXPECT_EQ(g.GetImageWidth(3), 7);
    EXPECT_EQ(g.GetFBitmap()->GetPixel(1, 1), 0x00FF00);
    std::remove(png.c_str());
}
