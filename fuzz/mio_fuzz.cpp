// Fuzz target: the multi-image load. The input is read as a GIF, a TIFF, an
// icon, a cursor and an AVI file into a grid by the multi-image component; the grid
// and the component's records must stay one for one, and a small result is
// rearranged (a move and a deletion) and written back as a GIF and a TIFF.
#include <cstdlib>

#include "fuzz/codec_fuzz.h"
#include "io/ornelmio.h"
#include "io/oxmview.h"

using namespace ornel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool limited = (OXSetMaxPixels(fuzz::FuzzMaxPixels), true);
    (void)limited;
    for (TIOFileType type : {ioGIF, ioTIFF, ioICO, ioCUR, ioUnknown}) {
        TMemoryStream in;
        if (size > 0) in.WriteBuffer(data, std::int64_t(size));
        in.SetPosition(0);
        TOXMView grid;
        TOrnelMIO mio;
        mio.SetAttachedMView(&grid);
        switch (type) {
            case ioGIF: mio.LoadFromStreamGif(in); break;
            case ioTIFF: mio.LoadFromStreamTIFF(in); break;
            case ioICO: mio.LoadFromStreamICO(in); break;
            case ioCUR: mio.LoadFromStreamCUR(in); break;
            default: mio.LoadFromStreamAVI(in); break;
        }
        const int n = grid.GetImageCount();
        if (n != mio.ParamsCount()) std::abort();
        if (mio.Aborting && mio.AbortReason().empty()) std::abort();
        if (n == 0 || n > 8) continue;
        std::int64_t pixels = 0;
        for (int i = 0; i < n; ++i) pixels += std::int64_t(grid.GetImageWidth(i)) * grid.GetImageHeight(i);
        if (pixels > fuzz::FuzzMaxWritePixels) continue;
        grid.MoveImage(0, n);
        if (n > 1) grid.DeleteImage(1);
        if (grid.GetImageCount() != mio.ParamsCount()) std::abort();
        for (int i = 0; i < mio.ParamsCount(); ++i)
            if (mio.Params(i)->GIF_ImageIndex != i || mio.Params(i)->TIFF_ImageIndex != i) std::abort();
        TMemoryStream gif, tif;
        mio.SaveToStreamGif(gif);
        mio.SaveToStreamTIFF(tif);
    }
    return 0;
}
