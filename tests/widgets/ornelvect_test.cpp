// TOrnelVect headless: placing by real mouse events, the interaction sets of
// the layer and the view, pen widths on screen at 50 % and 300 %, the
// in-place text editor, the measurement hint, the logical font as a QFont,
// burning into the image. With ORNEL_VECT_SHOTS=DIR the screenshots of
// every object kind at 50 %, 100 % and 300 % are written there.
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "view/viewtest.h"
#include "widgets/controls/oxhint.h"
#include "widgets/vect/ornelvect.h"

using namespace ornel;

namespace {

// Builds a shown TOrnelVect whose bitmap is a checkerboard of 8-pixel squares in 0x203040 and
// 0x304050. For example, (9, 0) gives 9/8 + 0/8 = 1, which is odd, so that pixel is 0x304050.
// Neither shade equals the pure pen colours that later checks count, so background pixels never
// add to those counts.
std::unique_ptr<TOrnelVect> Shown(int cw, int ch, int bw, int bh) {
    return test::ShownView<TOrnelVect>(cw, ch, bw, bh,
                                       [](int x, int y) { return TColor(0x203040 + ((x / 8 + y / 8) % 2) * 0x101010); });
}

// Pumps pending events before grabbing, so a repaint queued by SetZoom or by adding objects is in
// the picture. RGB32 lets img.pixel be compared directly with qRgb values.
QImage Grab(TOrnelVect& v) {
    QApplication::processEvents();
    return v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Press, a move to the midpoint, a move to the end, then release. The view gets motion events
// between press and release, as in a real drag. The modifiers go only with the press and the
// release.
void Drag(TOrnelVect& v, QPoint a, QPoint b, Qt::KeyboardModifiers m = {}) {
    QTest::mousePress(v.viewport(), Qt::LeftButton, m, a);
    QTest::mouseMove(v.viewport(), (a + b) / 2);
    QTest::mouseMove(v.viewport(), b);
    QTest::mouseRelease(v.viewport(), Qt::LeftButton, m, b);
}

}  // namespace

TEST(OrnelVect, PlacesObjectsWithTheMouseAndKeepsTheModesApart) {
    auto v = Shown(200, 150, 100, 75);
    // At zoom 200 each bitmap pixel covers two screen pixels. The drag from screen (20, 20) to
    // (60, 40) therefore becomes the bitmap rectangle (10, 10)-(30, 20) checked below.
    v->SetZoom(200);
    // The view's own mode is set first and the layer item second; it is the later layer setting
    // that clears the view's mode.
    v->SetMouseInteract(miSelect);
    v->SetMouseInteractVt(miPutBox);
    EXPECT_EQ(v->GetMouseInteract(), 0u);  // a layer item empties the view's modes
    EXPECT_EQ(v->ActiveTool(), &v->Tool());
    int newObj = -1;
    // The new-object callback must get the view itself as sender, compared as a TObject pointer,
    // and the handle of the first object, 0.
    v->Layer().OnNewObject = [&](TObject* s, int h) {
        EXPECT_EQ(s, static_cast<TObject*>(v.get()));
        newObj = h;
    };
    Drag(*v, {20, 20}, {60, 40});
    ASSERT_EQ(v->Layer().ObjectsCount(), 1);
    EXPECT_EQ(newObj, 0);
    EXPECT_EQ(v->Layer().GetObjRect(0), (TRect{10, 10, 30, 20}));
    // Measuring runs with the view's polygon mode; the other layer items end.
    v->SetMouseInteractVt(miArea);
    v->SetMouseInteract(miSelectPolygon);
    EXPECT_EQ(v->GetMouseInteractVt(), unsigned(miArea));
    EXPECT_NE(v->ActiveTool(), &v->Tool());
    // Choosing another layer item clears the view's polygon mode again and leaves the measurement
    // hint hidden.
    v->SetMouseInteractVt(miPutLine);
    EXPECT_EQ(v->GetMouseInteract(), 0u);
    EXPECT_EQ(v->GetMouseInteractVt(), unsigned(miPutLine));
    EXPECT_FALSE(v->Hint()->isVisible());
}

TEST(OrnelVect, PenWidthOnScreenFollowsTheZoom) {
    // Each pair is a zoom and the green thickness expected on screen. It is 3 pixels at 300 %, and
    // 1 pixel at 50 %, not zero.
    for (const auto& [zoom, width] : std::vector<std::pair<double, int>>{{300, 3}, {50, 1}}) {
        SCOPED_TRACE(zoom);
        auto v = Shown(300, 200, 200, 150);
        v->SetZoom(zoom);
        // Pins bitmap (0, 0) to the viewport's corner, so the column from XBmp2Scr lies inside the
        // grabbed image.
        v->SetViewXY(0, 0);
        TOXVObject o;
        // The comma operator sets every field in one statement. The line runs horizontally at y =
        // 20 from x = 0 to x = 60.
        o.Kind = oxkLINE, o.x1 = 0, o.y1 = 20, o.x2 = 60, o.y2 = 20, o.PenColor = 0x00FF00;
        v->Layer().AddVObject(o);
        const QImage img = Grab(*v);
        // Bitmap x = 10 is well inside the line and away from its ends, so the column crosses only
        // the line's width.
        const int x = v->XBmp2Scr(10);
        int thick = 0;
        // Counts the green pixels down that one column, which is the drawn thickness of the
        // horizontal line.
        for (int y = 0; y < img.height(); ++y) thick += img.pixel(x, y) == qRgb(0, 255, 0);
        EXPECT_EQ(thick, width);
    }
}

TEST(OrnelVect, TextIsEditedInPlace) {
    auto v = Shown(200, 150, 200, 150);
    TOXVObject t;
    t.Kind = oxkTEXT, t.Text = "abc", t.x1 = 20, t.y1 = 20, t.x2 = 120, t.y2 = 45, t.PenColor = 0x0000FF;
    TOXLogFont lf;
    lf.SetFace("Arial");
    // A negative height is used as a pixel size. At this view's scale the editor font comes out as
    // 16 pixels, checked below.
    lf.Height = -16;
    t.Font = lf;
    const int h = v->Layer().AddVObject(t);
    int changed = 0;
    v->Layer().OnVectorialChanged = [&](TObject*) { ++changed; };
    v->SetMouseInteractVt(miObjectSelect);
    // The double click at (50, 30) lands inside the text's rectangle (20..120, 20..45) in
    // object-select mode and opens the editor on that object.
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, QPoint(50, 30));
    ASSERT_EQ(v->EditingText(), h);
    auto* ed = qobject_cast<QLineEdit*>(v->TextEditor());
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->text(), "abc");
    // Width 101 = 120 − 20 + 1 and height 26 = 45 − 20 + 1. The editor covers the object's
    // rectangle inclusive of both edges, at one screen pixel per bitmap pixel here.
    EXPECT_EQ(ed->geometry(), QRect(20, 20, 101, 26));
    EXPECT_EQ(ed->font().pixelSize(), 16);
    // TColor keeps red in its low byte, so PenColor 0x0000FF becomes QColor(255, 0, 0) for the
    // editor's text.
    EXPECT_EQ(ed->palette().color(QPalette::Text), QColor(255, 0, 0));
    ed->setText("abcd");
    // Return commits the text: the editor closes, the layer stores "abcd" and OnVectorialChanged
    // fires exactly once.
    QTest::keyClick(ed, Qt::Key_Return);
    EXPECT_EQ(v->EditingText(), -1);
    EXPECT_EQ(v->Layer().GetObjText(h), "abcd");
    EXPECT_EQ(changed, 1);
    // Escape undoes the editor's changes first.
    QTest::keyClick(v->viewport(), Qt::Key_F2);
    // F2 goes both to the viewport and to the view widget; after them the editor must be open on
    // the same object again.
    QTest::keyClick(v.get(), Qt::Key_F2);
    ASSERT_EQ(v->EditingText(), h);
    ed = qobject_cast<QLineEdit*>(v->TextEditor());
    ed->setText("zzz");
    // Escape drops "zzz", and the stored text stays "abcd".
    QTest::keyClick(ed, Qt::Key_Escape);
    EXPECT_EQ(v->Layer().GetObjText(h), "abcd");
    // A new text placed with the mouse is edited at once; zooming moves the editor.
    v->SetMouseInteractVt(miPutText);
    // In put-text mode the drag creates a text object and opens the editor on it without a double
    // click.
    Drag(*v, {20, 80}, {100, 110});
    ASSERT_GE(v->EditingText(), 0);
    v->SetZoom(200);
    QApplication::processEvents();
    // Ordered() puts the smaller corner in Left/Top whatever the drag direction. After zoom 200
    // the editor's top-left must follow that corner through XBmp2Scr/YBmp2Scr.
    const TRect r = v->Layer().Obj(v->EditingText()).Ordered();
    EXPECT_EQ(v->TextEditor()->geometry().topLeft(), QPoint(v->XBmp2Scr(r.Left), v->YBmp2Scr(r.Top)));
    // CancelInteracts also closes an open text editor.
    v->CancelInteracts();
    EXPECT_EQ(v->EditingText(), -1);
}

TEST(OrnelVect, AreaHintFollowsTheSelection) {
    auto v = Shown(200, 150, 200, 150);
    std::string seen;
    v->Layer().OnMeasureHint = [&](TObject*, std::string& text, double value) {
        seen = text;
        EXPECT_GE(value, 0);
    };
    // As in the first test, the layer's area measure is chosen before the view's rectangle
    // selection, so the measure stays active with it.
    v->SetMouseInteractVt(miArea);
    v->SetMouseInteract(miSelect);
    Drag(*v, {10, 10}, {50, 30});
    EXPECT_TRUE(v->Hint()->isVisible());
    // The drag spans 40 × 20 = 800 pixels. Counting both edges gives 41 × 21 = 861 = 800 + 61, so
    // the tolerance of 40 + 20 + 1 admits either way of counting.
    EXPECT_NEAR(v->GetSelectionArea(), 40 * 20, 40 + 20 + 1);
    // The text passed to OnMeasureHint must carry the unit suffix and be exactly what the hint
    // widget shows.
    EXPECT_NE(seen.find("pixels\xC2\xB2"), std::string::npos) << seen;
    EXPECT_EQ(v->Hint()->GetText(), seen);
    // Leaving the area measure hides the hint at once.
    v->SetMouseInteractVt(miObjectSelect);
    EXPECT_FALSE(v->Hint()->isVisible());
}

TEST(OrnelVect, LogicalFontAsQFont) {
    TOXLogFont lf;
    lf.SetFace("Arial");
    lf.Height = -12, lf.Weight = 700, lf.Italic = 1, lf.Quality = 3, lf.PitchAndFamily = 0x31;
    // The arguments are scale 2 and fallback size 10. Height −12 becomes 24 pixels; Height 0
    // (below) gives the fallback 10, which is not scaled.
    const QFont f = OXQFontFromLogFont(lf, 2, 10);
    EXPECT_EQ(f.pixelSize(), 24);
    EXPECT_EQ(f.weight(), QFont::Bold);
    EXPECT_TRUE(f.italic());
    EXPECT_TRUE(f.fixedPitch());
    EXPECT_EQ(f.styleHint(), QFont::TypeWriter);
    EXPECT_EQ(f.styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
    // The common face resolves through the font configuration to the installed one.
    EXPECT_EQ(QFontInfo(QFont("Arial")).family(), "Liberation Sans");
    lf.Height = 0;
    EXPECT_EQ(OXQFontFromLogFont(lf, 2, 10).pixelSize(), 10);
}

// A box from (5, 5) to (10, 10) drawn in red.
TEST(OrnelVect, BurnsObjectsIntoTheImage) {
    auto v = Shown(100, 100, 50, 50);
    TOXVObject o;
    o.Kind = oxkBOX, o.x1 = 5, o.y1 = 5, o.x2 = 10, o.y2 = 10, o.PenColor = 0x0000FF;
    v->Layer().AddVObject(o);
    v->CopyObjectsToBack();
    // CopyObjectsToBack draws the objects into the bitmap. The box's far corner (10, 10) takes the
    // pen colour, so its right and bottom edges are drawn inclusive.
    EXPECT_EQ(v->GetBitmap()->GetPixel(10, 10), 0x0000FF);
    EXPECT_EQ(v->Layer().ObjectsCount(), 1);  // the objects stay
}

TEST(OrnelVect, EveryKindAtThreeZooms) {
    const char* dir = std::getenv("ORNEL_VECT_SHOTS");
    for (double zoom : {50.0, 100.0, 300.0}) {
        SCOPED_TRACE(zoom);
        // The 240 × 160 bitmap fills half the 480 × 320 viewport at 100 %. At 300 % parts of it
        // lie beyond the viewport.
        auto v = Shown(480, 320, 240, 160);
        v->SetZoom(zoom);
        v->SetViewXY(0, 0);
        TOXVectLayer& L = v->Layer();
        // Sets the layer's resolution before rulers in centimetres and millimetres are added.
        L.SetDPI(96, 96);
        // Returns the object without adding it, so the caller can set kind-specific fields before
        // AddVObject.
        auto add = [&](TOXVObjectKind k, int x1, int y1, int x2, int y2, TColor pen) {
            TOXVObject o;
            o.Kind = k, o.x1 = x1, o.y1 = y1, o.x2 = x2, o.y2 = y2, o.PenColor = pen;
            return o;
        };
        TOXVObject line = add(oxkLINE, 8, 10, 70, 40, 0x00FFFF);
        line.EndShape = oxsOUTARROW, line.BeginShape = oxsINARROW, line.BrushStyle = bsSolid, line.BrushColor = 0x00FFFF;
        line.ShapeWidth = 8, line.ShapeHeight = 12, line.PenWidth = 2;
        L.AddVObject(line);
        TOXVObject box = add(oxkBOX, 80, 8, 120, 40, 0x0000FF);
        box.BrushStyle = bsDiagCross, box.BrushColor = 0x0080FF;
        L.AddVObject(box);
        TOXVObject ell = add(oxkELLIPSE, 130, 8, 180, 40, 0x00FF00);
        ell.BrushStyle = bsSolid, ell.BrushColor = 0x004000;
        L.AddVObject(ell);
        TOXVObject arc = add(oxkARC, 190, 8, 232, 40, 0xFF00FF);
        arc.StartAngle = 0, arc.EndAngle = 1.5 * M_PI, arc.PenWidth = 2;
        L.AddVObject(arc);
        TBitmap pic(16, 12, pf24bit);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) pic.SetPixel(x, y, TColor((x * 16) | (y * 20) << 8 | 0x800000));
        // The second argument gives the bitmap object its picture. The next object of the same
        // kind is added without one, so that path is painted too.
        L.AddVObject(add(oxkBITMAP, 8, 55, 60, 95, 0xFFFFFF), &pic);
        L.AddVObject(add(oxkBITMAP, 70, 55, 110, 95, 0xFFFFFF));  // without a bitmap
        TOXVObject text = add(oxkTEXT, 120, 55, 232, 80, 0xFFFFFF);
        text.Text = "Ornel Äß";
        TOXLogFont lf;
        lf.SetFace("Arial");
        lf.Height = -16;
        text.Font = lf;
        text.TextAlign = oxtaCenter;
        L.AddVObject(text);
        TOXVObject r1 = add(oxkRULER, 8, 120, 230, 120, 0xFFFF00);
        r1.RulerType = oxrtRULER, r1.RulerUnit = oxuCENTIMETERS;
        L.AddVObject(r1);
        TOXVObject r2 = add(oxkRULER, 8, 150, 150, 100, 0x80FF80);
        r2.RulerType = oxrtQUOTECENTER, r2.RulerUnit = oxuMILLIMETERS;
        L.AddVObject(r2);
        // Selects object 1, the box, so the selection marks also appear in the screenshots.
        L.AddSelObject(1);
        const QImage img = Grab(*v);
        // Each kind paints something of its own colour where it lies (when shown).
        auto hits = [&](TRect r, QRgb c) {
            int n = 0;
            for (int y = v->YBmp2Scr(r.Top); y <= v->YBmp2Scr(r.Bottom) && y < img.height(); ++y)
                for (int x = v->XBmp2Scr(r.Left); x <= v->XBmp2Scr(r.Right) && x < img.width(); ++x)
                    n += x >= 0 && y >= 0 && img.pixel(x, y) == c;
            return n;
        };
        // The line's pen 0x00FFFF has red and green in its two low bytes, so on screen it is
        // qRgb(255, 255, 0).
        EXPECT_GT(hits({8, 10, 70, 40}, qRgb(255, 255, 0)), 10);
        // At 300 % the ellipse (x 130..180, about 390..540 on screen) and the text run past the
        // 480-pixel viewport. Their counts are only checked at 50 and 100 %.
        if (zoom <= 100) {
            EXPECT_GT(hits({130, 8, 180, 40}, qRgb(0, 255, 0)), 10);
            EXPECT_GT(hits({120, 55, 232, 80}, qRgb(255, 255, 255)), 10);
        }
        // Screenshots are written only when ORNEL_VECT_SHOTS names a directory, one file per zoom,
        // named vect-kinds-<zoom>.png.
        if (dir) {
            const std::string name = std::string(dir) + "/vect-kinds-" + std::to_string(int(zoom)) + ".png";
            EXPECT_TRUE(img.save(QString::fromStdString(name)));
        }
    }
}
