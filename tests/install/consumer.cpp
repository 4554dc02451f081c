// A program that uses only the installed <ornel/...> headers.
#include <ornel/io/ornelio.h>
#include <ornel/ornel.h>
#include <ornel/version.h>

#include <cstdio>
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    ornel::TBitmap b;
    ornel::TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.LoadFromFile(argv[1]);
    ornel::_Negative(b, 0, 0, b.Width(), b.Height());
    std::printf("%d x %d %s %s\n", b.Width(), b.Height(), io.Params.GetFileTypeStr().c_str(), ORNEL_VERSION_STRING);
}
