// The process-wide LZW hooks. The GIF pair starts as the library's own coder
// (codecs/giflzw.cpp), so GIF files work out of the box; an application may
// replace or clear them. The TIFF pair is unset until a coder is installed.
#include "io/lzwhooks.h"

#include "codecs/giflzw.h"

namespace ornel {

TGIFLZWDecompFunc DefGIF_LZWDECOMPFUNC = GIFLZWDecode;
TGIFLZWCompFunc DefGIF_LZWCOMPFUNC = GIFLZWEncode;
TTIFFLZWDecompFunc DefTIFF_LZWDECOMPFUNC;
TTIFFLZWCompFunc DefTIFF_LZWCOMPFUNC;

}  // namespace ornel
