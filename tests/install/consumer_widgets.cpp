// A Qt program that uses the installed widgets library: a view loads a
// file, zooms, and reports what it shows (offscreen, no display needed).
#include <ornel/ornel_widgets.h>

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QApplication app(argc, argv);
    ornel::TOrnelView view;
    view.resize(200, 100);
    view.show();
    ornel::TOrnelIO io;
    io.SetAttachedOrnel(&view);
    io.LoadFromFile(argv[1]);
    view.SetZoom(300);
    const ornel::TBitmap& pic = view.ClientPicture();
    std::printf("%d x %d at %g%%, picture %d x %d\n", view.GetBitmap()->Width(), view.GetBitmap()->Height(),
                view.GetZoom(), pic.Width(), pic.Height());
}
