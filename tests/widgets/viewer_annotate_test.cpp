// The viewer's annotation mode: drawing with the mouse over an opened
// image, saving and loading the drawing, importing DXF, burning the
// objects into the image and taking the burn back with Undo.
#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "apps/viewer/viewer_annotate.h"
#include "apps/viewer/viewer_window.h"
#include "support/testutil.h"
#include "widgets/vect/ornelvect.h"

using namespace ornel;
using namespace ornel::viewer;

namespace {

// Writes a uniform 0x303030 image to a temporary PPM and returns its path; burnt pixels then stand
// out against it.
std::string Image(int w, int h) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.SetPixel(x, y, 0x303030);
    const std::string name = test::TempPath(".ppm");
    test::WritePPMForTest(name, b);
    return name;
}

}  // namespace

TEST(ViewerAnnotate, DrawSaveLoadImportBurnAndUndo) {
    auto win = std::make_unique<ViewerWindow>(false);
    win->resize(500, 400);
    win->show();
    QApplication::processEvents();
    ASSERT_TRUE(win->Open(QString::fromStdString(Image(120, 90))));
    auto* v = dynamic_cast<TOrnelVect*>(win->View());
    ASSERT_NE(v, nullptr);
    bool hasMenu = false;
    // The window must offer an "&Annotate" entry in its menu bar.
    for (QAction* a : win->menuBar()->actions()) hasMenu = hasMenu || a->text() == "&Annotate";
    EXPECT_TRUE(hasMenu);
    // Zoom 100 with the view at the origin, so the screen points for bitmap (10, 10) and (40, 30)
    // come straight from XBmp2Scr/YBmp2Scr.
    win->ZoomTo(100);
    v->SetViewXY(0, 0);
    v->SetMouseInteractVt(miPutBox);
    // Sets the pen colour on oxhTemplate before drawing. The burnt pixel checked later shows that
    // the new box took it.
    v->Layer().SetObjPenColor(oxhTemplate, 0x0000FF);
    const QPoint a(v->XBmp2Scr(10), v->YBmp2Scr(10)), b(v->XBmp2Scr(40), v->YBmp2Scr(30));
    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, a);
    QTest::mouseMove(v->viewport(), b);
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, b);
    ASSERT_EQ(v->Layer().ObjectsCount(), 1);
    EXPECT_EQ(v->Layer().GetObjRect(0), (TRect{10, 10, 40, 30}));
    // A tool of the viewer's own ends the layer's mode.
    v->SetMouseInteract(miZoom);
    EXPECT_EQ(v->GetMouseInteractVt(), 0u);
    EXPECT_NE(v->ActiveTool(), &v->Tool());

    const QString oxv = QString::fromStdString(test::TempPath(".oxv"));
    QString why;
    ASSERT_TRUE(AnnotateSave(*win, oxv, &why)) << why.toStdString();
    // Emptying the layer first shows that the object counted after loading came from the file.
    v->Layer().RemoveAllObjects();
    ASSERT_TRUE(AnnotateLoad(*win, oxv, &why)) << why.toStdString();
    ASSERT_EQ(v->Layer().ObjectsCount(), 1);
    // Loading a file that does not exist fails.
    EXPECT_FALSE(AnnotateLoad(*win, oxv + ".missing", &why));

    const std::string dxf = test::TempPath(".dxf");
    // A minimal DXF holding one CIRCLE: group codes 10 and 20 give the centre (5, 5) and 40 the
    // radius 5.
    std::ofstream(dxf) << "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n10\n5\n20\n5\n40\n5\n0\nENDSEC\n0\nEOF\n";
    ASSERT_TRUE(AnnotateImportDXF(*win, QString::fromStdString(dxf), &why)) << why.toStdString();
    EXPECT_EQ(v->Layer().ObjectsCount(), 2);

    // Burning draws the objects into the image and marks the window modified. (40, 30) is the
    // box's far corner.
    AnnotateBurn(*win);
    EXPECT_EQ(v->GetBitmap()->GetPixel(40, 30), 0x0000FF);
    EXPECT_TRUE(win->Modified());
    // Undo restores the image pixel but leaves both objects in the layer.
    ASSERT_TRUE(win->Undo());
    EXPECT_EQ(v->GetBitmap()->GetPixel(40, 30), 0x303030);
    EXPECT_EQ(v->Layer().ObjectsCount(), 2);  // the objects stay over the image
}
