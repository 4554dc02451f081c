// Processing component frame: attachment, target query, undo, polygons,
// clipboard and the hidden-data channel.
#include "proc/ornelproc.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/clipboard.h"
#include "host/color.h"
#include "proc/oxgeom.h"
#include "support/testutil.h"

using namespace ornel;

namespace {

// A view double with selections, as the image view will have.
class FakeView : public TOXView {
public:
    FakeView() { bmp = std::make_unique<TBitmap>(8, 8, pf24bit); }
    ~FakeView() override { NotifyDestroying(); }
    TBitmap* GetBitmap() override { return bmp.get(); }
    void Update() override { ++updates; }
    void ImageChange() override { ++imageChanges; }
    bool HasSelections() const override { return true; }
    bool Selected() const override { return !poly.empty(); }
    int SelX1() const override { return box.Left; }
    int SelY1() const override { return box.Top; }
    int SelX2() const override { return box.Right; }
    int SelY2() const override { return box.Bottom; }
    const std::vector<TPoint>& PolySelArray() const override { return poly; }
    const TOXMask* SelectionMask() const override { return &mask; }
    void Select(int x1, int y1, int x2, int y2, TOXSelOp) override {
        lastBase = base;
        SetPoly({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}});
    }
    void DeSelect() override { SetPoly({}); }
    TOXSelectionBase GetSelectionBase() const override { return base; }
    void SetSelectionBase(TOXSelectionBase b) override { base = b; }

    void SetPoly(std::vector<TPoint> p) {
        poly = std::move(p);
        box = Rect(1 << 30, 1 << 30, 0, 0);
        for (auto& q : poly)
            if (q.x != OX_POLYSEPARATOR) {
                box.Left = std::min(box.Left, q.x);
                box.Top = std::min(box.Top, q.y);
                box.Right = std::max(box.Right, q.x);
                box.Bottom = std::max(box.Bottom, q.y);
            }
        mask.AllocateBits(bmp->Width(), bmp->Height(), 1);
        mask.DrawPolygon(1, poly);
    }
    void ReplaceBitmap() {
        bmp = std::make_unique<TBitmap>(4, 4, pf24bit);
        CallBitmapChangeEvents();
    }

    std::unique_ptr<TBitmap> bmp;
    std::vector<TPoint> poly;
    TRect box;
    TOXMask mask;
    TOXSelectionBase base = oxsbClientArea, lastBase = oxsbClientArea;
    int updates = 0, imageChanges = 0;
};

void Negate(TBitmap& b, int x1, int y1, int x2, int y2) {
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) b.SetPixel(x, y, ~b.GetPixel(x, y) & 0xFFFFFF);
}

int CountColor(const TBitmap& b, TColor c) {
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) n += b.GetPixel(x, y) == c;
    return n;
}

}  // namespace

TEST(OrnelProc, FollowsTheViewAndDropsTheTargetWithIt) {
    TOrnelProc proc;
    auto* view = new FakeView;
    proc.SetAttachedOrnel(view);
    EXPECT_EQ(proc.GetAttachedBitmap(), view->bmp.get());
    view->ReplaceBitmap();
    EXPECT_EQ(proc.GetAttachedBitmap(), view->bmp.get());
    EXPECT_EQ(proc.GetAttachedBitmap()->Width(), 4);
    delete view;
    EXPECT_EQ(proc.GetAttachedOrnel(), nullptr);
    EXPECT_EQ(proc.GetAttachedBitmap(), nullptr);
    proc.ApplyRoutine(Negate);  // no target: quietly nothing
    EXPECT_FALSE(proc.CanUndo());

    // An image control going away takes its picture with it too.
    auto* image = new TImage;
    image->Bitmap().Allocate(3, 3, pf24bit);
    proc.SetAttachedTImage(image);
    EXPECT_EQ(proc.GetAttachedBitmap(), &image->Bitmap());
    delete image;
    EXPECT_EQ(proc.GetAttachedTImage(), nullptr);
    EXPECT_EQ(proc.GetAttachedBitmap(), nullptr);

    // The component going first unregisters from the view.
    FakeView v2;
    {
        TOrnelProc p2;
        p2.SetAttachedOrnel(&v2);
    }
    v2.ReplaceBitmap();  // would call a dead callback otherwise (ASan)

    // Setting null while a view is attached changes nothing; a bitmap detaches it.
    TOrnelProc p3;
    p3.SetAttachedOrnel(&v2);
    p3.SetAttachedBitmap(nullptr);
    EXPECT_EQ(p3.GetAttachedOrnel(), &v2);
    TBitmap bare(2, 2, pf24bit);
    p3.SetAttachedBitmap(&bare);
    EXPECT_EQ(p3.GetAttachedOrnel(), nullptr);
    v2.ReplaceBitmap();
    EXPECT_EQ(p3.GetAttachedBitmap(), &bare);
}

TEST(OrnelProc, TargetRectangleIsOrderedAndClipped) {
    TBitmap b(10, 8, pf24bit);
    TOrnelProc proc;
    proc.SetAttachedBitmap(&b);
    EXPECT_EQ(std::vector<int>({proc.SelX1(), proc.SelY1(), proc.SelX2(), proc.SelY2()}),
              std::vector<int>({0, 0, 10, 8}));
    proc.Select(20, 6, 4, -3);
    EXPECT_EQ(std::vector<int>({proc.SelX1(), proc.SelY1(), proc.SelX2(), proc.SelY2()}),
              std::vector<int>({4, 0, 10, 6}));
    proc.ApplyRoutine(Negate);
    EXPECT_EQ(CountColor(b, clWhite), 6 * 6);
    // An empty selection selects nothing, but the call still saves the undo point.
    proc.Select(5, 5, 5, 7);
    EXPECT_FALSE(proc.ApplyRoutine(Negate));
    EXPECT_EQ(CountColor(b, clWhite), 36);
    proc.SelectAll();
    proc.Undo();
    EXPECT_EQ(CountColor(b, clWhite), 36);
}

TEST(OrnelProc, UndoIsOneLevelAndRepeatable) {
    TBitmap b(4, 4, pf24bit);
    TOrnelProc proc;
    proc.SetAttachedBitmap(&b);
    EXPECT_FALSE(proc.CanUndo());
    proc.ApplyRoutine(Negate);
    EXPECT_TRUE(proc.CanUndo());
    proc.Undo();
    EXPECT_EQ(b.GetPixel(0, 0), clBlack);
    b.SetPixel(0, 0, clRed);
    proc.Undo();  // the same saved state again
    EXPECT_EQ(b.GetPixel(0, 0), clBlack);
    EXPECT_TRUE(proc.CanUndo());
    // Every call saves the undo point, even one that changes nothing.
    b.SetPixel(1, 1, clRed);
    proc.ApplyRoutine([](TBitmap&, int, int, int, int) {});
    b.SetPixel(1, 1, clBlue);
    proc.Undo();
    EXPECT_EQ(b.GetPixel(1, 1), clRed);
    proc.ClearUndo();
    EXPECT_FALSE(proc.CanUndo());
    TBitmap tiny(1, 1, pf24bit);
    proc.SetAttachedBitmap(&tiny);
    proc.SaveUndo();
    EXPECT_FALSE(proc.CanUndo());
    // Formats other than 24-bit are left alone unless the routine takes 1-bit.
    TBitmap one(8, 1, pf1bit);
    proc.SetAttachedBitmap(&one);
    EXPECT_FALSE(proc.ApplyRoutine(Negate));
    EXPECT_TRUE(proc.ApplyRoutine(Negate, true));
}

TEST(OrnelProc, PolygonSelectionsChangeOnlyPixelsInside) {
    FakeView view;
    TOrnelProc proc;
    proc.SetAttachedOrnel(&view);
    // Two triangles separated by the separator point.
    view.SetPoly({{0, 0}, {4, 0}, {0, 4}, {OX_POLYSEPARATOR, 0}, {8, 8}, {8, 4}, {4, 8}});
    proc.ApplyRoutine(Negate);
    const TBitmap& b = *view.bmp;
    EXPECT_EQ(b.GetPixel(0, 0), clWhite);
    EXPECT_EQ(b.GetPixel(7, 7), clWhite);
    EXPECT_EQ(b.GetPixel(3, 3), clBlack);  // outside both
    EXPECT_EQ(b.GetPixel(4, 0), clBlack);
    EXPECT_GT(view.updates, 0);
    EXPECT_EQ(view.updates, view.imageChanges);
    const int inside = CountColor(b, clWhite);

    // A polygon that is an axis-aligned rectangle is processed in place, whole.
    proc.Undo();
    view.SetPoly({{2, 2}, {6, 2}, {6, 5}, {2, 5}});
    proc.ApplyRoutine(Negate);
    EXPECT_EQ(CountColor(b, clWhite), 4 * 3);
    EXPECT_GT(inside, 0);

    // Select through the component switches the view to bitmap coordinates for the call.
    proc.Select(1, 1, 3, 3);
    EXPECT_EQ(view.lastBase, oxsbBitmap);
    EXPECT_EQ(view.GetSelectionBase(), oxsbClientArea);
    EXPECT_EQ(proc.SelX2(), 3);
}

TEST(OrnelProc, ClipboardCutCopyPasteAndCrop) {
    OXSetClipboard(nullptr);
    TBitmap b(6, 4, pf24bit);
    b.Canvas().Brush.Color = clRed;
    b.Canvas().FillRect(Rect(0, 0, 6, 4));
    TOrnelProc proc;
    proc.SetAttachedBitmap(&b);
    proc.SetBackground(clBlue);
    proc.Select(1, 1, 3, 3);
    proc.SelCutToClip();
    EXPECT_EQ(CountColor(b, clBlue), 4);
    TBitmap pasted;
    proc.SetAttachedBitmap(&pasted);
    ASSERT_TRUE(proc.PasteFromClipboard());
    EXPECT_EQ(pasted.Width(), 2);
    EXPECT_EQ(CountColor(pasted, clRed), 4);

    proc.SetAttachedBitmap(&b);
    proc.SelectAll();
    EXPECT_TRUE(proc.PointPasteFromClip(5, 3));  // clipped at the corner
    EXPECT_EQ(b.GetPixel(5, 3), clRed);
    proc.Select(0, 0, 3, 2);
    proc.CropSel();
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_EQ(b.GetPixel(1, 1), clBlue);

    Clipboard().Clear();
    EXPECT_FALSE(proc.PasteFromClipboard());
    Clipboard().SetDIB({1, 2, 3});  // not a DIB: image unchanged
    EXPECT_FALSE(proc.PasteFromClipboard());
    EXPECT_EQ(b.Width(), 3);
}

TEST(OrnelProc, HiddenDataRoundTripAndCapacity) {
    TBitmap b(100, 100, pf24bit);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) b.ScanLine(y)[x] = std::uint8_t(x * 7 + y);
    TOrnelProc proc;
    proc.SetAttachedBitmap(&b);
    // What the carrier bytes (3·w − 2 per row) really hold, less the 8-byte header.
    EXPECT_EQ(proc.GetHiddenDataSpace(), 298 * 100 / 8 - 8);
    EXPECT_EQ(proc.ReadHiddenText(), "");  // no data yet: the header is implausible
    EXPECT_EQ(proc.WriteHiddenText("secret message"), 14);
    EXPECT_EQ(proc.ReadHiddenText(), "secret message");
    // Every carrier byte moved by at most one.
    EXPECT_LE(std::abs(b.ScanLine(0)[5] - std::uint8_t(5 * 7)), 1);

    std::string big(std::size_t(proc.GetHiddenDataSpace()), 'x');
    EXPECT_EQ(proc.WriteHiddenText(big), int(big.size()));
    EXPECT_EQ(proc.ReadHiddenText(), big);
    big.push_back('y');
    EXPECT_EQ(proc.WriteHiddenText(big), -1);  // refused, not reported as stored

    char buf[4];
    proc.WriteHiddenText("abcdef");
    EXPECT_EQ(proc.ReadHiddenData(buf, 4), 6);
    EXPECT_EQ(std::string(buf, 4), "abcd");

    TBitmap one(8, 8, pf1bit);
    proc.SetAttachedBitmap(&one);
    EXPECT_EQ(proc.GetHiddenDataSpace(), 0);
    EXPECT_EQ(proc.WriteHiddenText("x"), -1);
}

TEST(OrnelProc, ColourMethodsFollowTheFrame) {
    TBitmap b(4, 2, pf24bit);
    b.SetPixel(0, 0, RGB2TColor(10, 20, 30));
    b.SetPixel(1, 0, RGB2TColor(200, 100, 50));
    TOrnelProc proc;
    proc.SetAttachedBitmap(&b);
    EXPECT_EQ(proc.CalcImageNumColors(), 3);
    proc.Negative();
    EXPECT_EQ(b.GetPixel(3, 1), clWhite);
    const TBitmap afterNegative(b);
    // Calls whose parameters change nothing still save the undo point: each
    // leaves the image as it is and Undo then gives the image after Negative.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { proc.Contrast(0); }, [&] { proc.HSLvar(0, 0, 0); }, [&] { proc.IntensityRGBall(0, 0, 0); },
             [&] {
                 proc.Threshold(CreateRGB(0, 0, 0), CreateRGB(255, 255, 255), CreateRGB(1, 1, 1), CreateRGB(2, 2, 2));
             },
             [&] { proc.Merge(afterNegative, 100); }, [&] { proc.Resample(-1, -1, rfTriangle); },
             [&] { proc.Maximum(0); }, [&] { proc.Wave(0, 10, 0, false); }, [&] { proc.ApplyFilterPreset(fpNone); }}) {
        proc.ClearUndo();
        call();
        EXPECT_EQ(test::CompareImages(b, afterNegative), "");
        EXPECT_TRUE(proc.CanUndo());
        proc.Undo();
        EXPECT_EQ(b.GetPixel(3, 1), clWhite);
    }
    proc.Negative();
    EXPECT_EQ(b.GetPixel(3, 1), clBlack);
    // Contrast(-100) sets every channel to the mean of the whole image, even inside a selection.
    proc.Select(0, 0, 1, 1);
    proc.Contrast(-100);
    int r, g, bl;
    TBitmap orig(b);
    proc.Undo();
    _GetMediaContrastRGB(b, r, g, bl);
    EXPECT_EQ(orig.GetPixel(0, 0), RGB2TColor(r, g, bl));
    EXPECT_EQ(orig.GetPixel(1, 0), b.GetPixel(1, 0));  // outside the selection
    std::array<THistogramItem, 256> hist{};
    proc.SelectAll();
    ASSERT_TRUE(proc.GetHistogram(hist));
    EXPECT_EQ(hist[0].R, 6u);
    auto red = proc.GetRGBChannel(2);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->GetPixel(1, 0), 0xC8C8C8);
    TBitmap one(8, 1, pf1bit);
    proc.SetAttachedBitmap(&one);
    EXPECT_EQ(proc.CalcImageNumColors(), 2);
    EXPECT_EQ(proc.GetRGBChannel(0), nullptr);
    proc.Negative();  // 1-bit images are inverted too
    EXPECT_EQ(one.GetPixel(0, 0), clWhite);
}
