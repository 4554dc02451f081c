// The process-wide LZW hooks, unset until an application installs its coders.
#include "io/lzwhooks.h"

namespace ornel {

TGIFLZWDecompFunc DefGIF_LZWDECOMPFUNC;
TGIFLZWCompFunc DefGIF_LZWCOMPFUNC;
TTIFFLZWDecompFunc DefTIFF_LZWDECOMPFUNC;
TTIFFLZWCompFunc DefTIFF_LZWCOMPFUNC;

}  // namespace ornel
