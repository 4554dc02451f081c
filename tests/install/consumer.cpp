#include "io/ornelio.h"
#include <cstdio>
int main(int argc, char** argv) {
    ornel::TBitmap b;
    ornel::TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.LoadFromFile(argv[1]);
    std::printf("%d x %d %s\n", b.Width(), b.Height(), io.Params.GetFileTypeStr().c_str());
}
