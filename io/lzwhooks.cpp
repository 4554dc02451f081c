// The process-wide LZW hooks. Both pairs start as the library's own coders
// (codecs/giflzw.cpp, codecs/tifflzw.cpp), so GIF and TIFF LZW files work out
// of the box; an application may replace or clear them.
#include "io/lzwhooks.h"

#include "codecs/giflzw.h"
#include "codecs/tifflzw.h"

namespace ornel {

TGIFLZWDecompFunc DefGIF_LZWDECOMPFUNC = GIFLZWDecode;
TGIFLZWCompFunc DefGIF_LZWCOMPFUNC = GIFLZWEncode;
TTIFFLZWDecompFunc DefTIFF_LZWDECOMPFUNC = TIFFLZWDecodeRow;
TTIFFLZWCompFunc DefTIFF_LZWCOMPFUNC = TIFFLZWEncodeRow;

}  // namespace ornel
