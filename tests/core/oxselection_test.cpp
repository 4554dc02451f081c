// Selection model: list editing, rectangles, moving and resizing, ellipses,
// the magic wand, snapping, grips and the dashed outline.
#include "core/oxselection.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "support/testutil.h"

using namespace ornel;
using ornel::test::CountSet;

namespace {
TOXSelection Sel(int w = 100, int h = 80) {
    TOXSelection s;
    s.SetBitmapSize(w, h);
    return s;
}
const TPoint kSep{OX_POLYSEPARATOR, OX_POLYSEPARATOR};
}  // namespace

TEST(OxSelection, ListEditingKeepsSeparatorsWellFormed) {
    TOXSelection s = Sel();
    s.AddBreak();  // nothing to separate yet
    EXPECT_TRUE(s.Empty());
    s.AddPoint({1, 2});
    s.AddPoint({5, 9});
    s.AddBreak();
    s.AddBreak();
    EXPECT_EQ(s.Count(), 3);
    s.AddPoint({40, 1});
    // The box comes from real points only, never from the separator.
    EXPECT_EQ(s.X1(), 1);
    EXPECT_EQ(s.Y1(), 1);
    EXPECT_EQ(s.X2(), 40);
    EXPECT_EQ(s.Y2(), 9);
    s.RemoveLastPoint();  // the point and the separator before it
    EXPECT_EQ(s.Count(), 2);
    EXPECT_EQ(s.X2(), 5);
    s.AddBreak();
    s.AddPoint({7, 7});
    s.RemoveLastPiece();
    EXPECT_EQ(s.Count(), 2);
    s.RemoveLastPiece();
    EXPECT_TRUE(s.Empty());
}

TEST(OxSelection, RectanglesAddAndReplace) {
    TOXSelection s = Sel();
    EXPECT_FALSE(s.SetRect(5, 5, 5, 20, oxspSet));
    EXPECT_TRUE(s.SetRect(30, 40, -10, 10, oxspSet));  // ordered and clamped
    EXPECT_EQ(s.Points()[0], (TPoint{0, 10}));
    EXPECT_EQ(s.Points()[2], (TPoint{30, 40}));
    EXPECT_TRUE(s.IsSingleRectangle());
    EXPECT_TRUE(s.SetRect(20, 20, 60, 30, oxspAdd));
    ASSERT_EQ(s.Count(), 9);
    EXPECT_EQ(s.Points()[4], kSep);
    TOXMask m;
    s.FillMask(m);
    EXPECT_EQ(CountSet(m), 30 * 30 + 40 * 10 - 10 * 10);  // the union
    EXPECT_TRUE(s.SetRect(1, 1, 3, 3, oxspSet));
    EXPECT_EQ(s.Count(), 4);
}

TEST(OxSelection, MovingStaysInsideTheBitmap) {
    TOXSelection s = Sel(100, 80);
    s.SetRect(10, 10, 30, 20, oxspSet);
    s.SetRect(50, 50, 60, 60, oxspAdd);
    s.Move(-25, -15);
    EXPECT_EQ(s.X1(), 0);
    EXPECT_EQ(s.Y1(), 0);
    EXPECT_EQ(s.Points()[4], kSep);  // separators are not moved
    s.Move(1000, 1000);
    EXPECT_EQ(s.X2(), 100);
    EXPECT_EQ(s.Y2(), 80);
    EXPECT_GE(s.X1(), 0);
    s.Move(std::numeric_limits<int>::max(), std::numeric_limits<int>::min());
    EXPECT_EQ(s.Y1(), 0);
}

TEST(OxSelection, ResizeGripsFlipAcrossTheOppositeSide) {
    TOXSelection s = Sel(100, 100);
    s.SetRect(10, 10, 20, 20, oxspSet);
    // Top-left corner dragged past the bottom-right corner becomes the bottom-right grip.
    int grip = s.Resize(0, 30, 35);
    EXPECT_EQ(grip, 2);
    EXPECT_TRUE(s.IsSingleRectangle());
    EXPECT_EQ(s.X1(), 20);
    EXPECT_EQ(s.Y1(), 20);
    EXPECT_EQ(s.X2(), 30);
    EXPECT_EQ(s.Y2(), 35);
    // Right edge (grip 5) moves x2 to c + 1.
    grip = s.Resize(5, 49, 0);
    EXPECT_EQ(grip, 5);
    EXPECT_EQ(s.X2(), 50);
    // Left edge dragged past the right: flips to the right edge.
    EXPECT_EQ(s.Resize(4, 70, 0), 5);
    // Pushed flat against the bitmap's edge, the rectangle keeps its size.
    s.SetRect(90, 10, 100, 20, oxspSet);
    s.Resize(4, 150, 0);
    EXPECT_TRUE(s.IsSingleRectangle());
}

TEST(OxSelection, EllipsePoints) {
    auto pts = OXEllipsePoints(50, 50, 60, 70, false);  // radii 10 and 20
    EXPECT_EQ(pts.size(), 15u);
    EXPECT_EQ(pts[0], (TPoint{60, 50}));
    EXPECT_EQ(OXEllipsePoints(50, 50, 50, 50, false).size(), 3u);
    auto circle = OXEllipsePoints(0, 0, 10, 3, true);
    EXPECT_EQ(circle.size(), 15u);  // both radii 10
}

TEST(OxSelection, MagicWandSelectsExactlyTheRegion) {
    TBitmap b(12, 10, pf24bit);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) b.SetPixel(x, y, 0x202020);
    for (int y = 4; y < 7; ++y)
        for (int x = 3; x < 6; ++x) b.SetPixel(x, y, 0x202080 + (x + y) % 3);  // within 15 of each other
    b.SetPixel(9, 1, 0x0000FF);
    TOXSelection s = Sel(12, 10);
    ASSERT_TRUE(s.MagicWand(b, 4, 5, 15, false, oxspSet));
    TOXMask m;
    s.FillMask(m);
    EXPECT_EQ(CountSet(m), 9);
    for (int y = 4; y < 7; ++y)
        for (int x = 3; x < 6; ++x) EXPECT_TRUE(m.IsPointInside(x, y));
    // A single pixel gives a square of vertices spanning x to x + 1; add keeps both.
    ASSERT_TRUE(s.MagicWand(b, 9, 1, 15, false, oxspAdd));
    s.FillMask(m);
    EXPECT_EQ(CountSet(m), 10);
    EXPECT_TRUE(m.IsPointInside(9, 1));
    // Dilation fills the notch of a U inside its box, and never leaves the box.
    b.SetPixel(4, 4, 0x202020);
    ASSERT_TRUE(s.MagicWand(b, 4, 5, 15, false, oxspSet));
    s.FillMask(m);
    EXPECT_EQ(CountSet(m), 8);
    ASSERT_TRUE(s.MagicWand(b, 4, 5, 15, true, oxspSet));
    s.FillMask(m);
    EXPECT_EQ(CountSet(m), 9);
    // Bounds are half open; other formats give nothing.
    for (TPoint p : {TPoint{12, 0}, TPoint{0, 10}, TPoint{-1, 0}})
        EXPECT_FALSE(s.MagicWand(b, p.x, p.y, 15, false, oxspSet));
    TBitmap mono(8, 8, pf1bit);
    EXPECT_FALSE(s.MagicWand(mono, 1, 1, 15, false, oxspSet));
}

TEST(OxSelection, MagicWandTracesAnLShapeAndTheBackground) {
    TBitmap b(8, 8, pf24bit);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) b.SetPixel(x, y, (x < 2 || y > 5) ? 0xFFFFFF : 0);
    TOXSelection s = Sel(8, 8);
    ASSERT_TRUE(s.MagicWand(b, 0, 0, 15, false, oxspSet));
    TOXMask m;
    s.FillMask(m);
    EXPECT_EQ(CountSet(m), 2 * 8 + 6 * 2);
    ASSERT_TRUE(s.MagicWand(b, 5, 2, 15, false, oxspSet));
    s.FillMask(m);
    EXPECT_EQ(CountSet(m), 6 * 6);
}

TEST(OxSelection, SnappingTable) {
    struct {
        TPoint in, want;
    } cases[] = {{{150, 110}, {150, 100}}, {{140, 130}, {140, 140}}, {{110, 150}, {100, 150}}, {{80, 90}, {90, 90}},
                 {{70, 110}, {70, 130}},   {{120, 90}, {120, 80}},   {{100, 100}, {100, 100}}, {{60, 75}, {75, 75}}};
    for (auto c : cases) EXPECT_EQ(OXSnapPoint(100, 100, c.in.x, c.in.y), c.want) << c.in.x << "," << c.in.y;
}

TEST(OxSelection, GripHitTests) {
    const TPoint c[4] = {{10, 10}, {50, 10}, {50, 40}, {10, 40}};
    struct {
        int x, y, grip;
    } cases[] = {{12, 13, 0}, {53, 7, 1},  {50, 40, 2}, {7, 43, 3},   {11, 25, 4},
                 {49, 25, 5}, {30, 12, 6}, {30, 38, 7}, {30, 25, -1}, {14, 14, -1}};
    for (auto k : cases) EXPECT_EQ(OXGripAt(c, k.x, k.y), k.grip) << k.x << "," << k.y;
}

TEST(OxSelection, DashedOutlineIsClippedAndPhased) {
    std::vector<TOXPoint64> sq = {{0, 0}, {6, 0}, {6, 6}, {0, 6}};
    std::vector<std::pair<int, int>> first;
    int ones = 0, total = 0;
    OXDashedOutline(sq, true, 0, TRect{0, 0, 100, 100}, [&](int x, int y, bool c1) {
        if (total < 6) first.push_back({x, c1});
        ones += c1;
        ++total;
        (void)y;
    });
    EXPECT_EQ(total, 24);
    EXPECT_EQ(ones, 12);
    EXPECT_EQ(first[0].second, 1);
    EXPECT_EQ(first[3].second, 0);
    // Phase 3 starts with colour 2.
    bool firstColour = true;
    OXDashedOutline(sq, true, 3, TRect{0, 0, 100, 100}, [&](int, int, bool c1) {
        static int n = 0;
        if (n++ == 0) firstColour = c1;
    });
    EXPECT_FALSE(firstColour);
    // An open polygon is not closed; a huge outline costs only the clip.
    int open = 0;
    OXDashedOutline(sq, false, 0, TRect{0, 0, 100, 100}, [&](int, int, bool) { ++open; });
    EXPECT_EQ(open, 18);
    std::vector<TOXPoint64> huge = {{-4000000000LL, 5}, {4000000000LL, 5}, {4000000000LL, 6}};
    int inside = 0;
    std::set<int> xs;
    OXDashedOutline(huge, true, 0, TRect{0, 0, 50, 50}, [&](int x, int y, bool) {
        ++inside;
        xs.insert(x);
        EXPECT_TRUE(y == 5 || y == 6);
    });
    EXPECT_EQ(xs.size(), 50u);
    EXPECT_LE(inside, 100);
}
