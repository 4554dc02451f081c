// One TIFF page: its tags read into a plain struct, the record filled from
// them, and the page reader that checks the page and decodes its chunks into
// the bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/tiff/directory_internal.h"
#include "core/oxcore.h"
#include "host/bitmap.h"
#include "params/ioparams.h"

namespace ornel::tiff {

struct Page {
    std::uint64_t width = 0, height = 0;
    int bps = 1, spp = 1;
    bool bitsEqual = true;
    int compression = 1;
    int photometric = -1;  // −1: tag missing
    int fillOrder = 1;
    int planar = 1;
    std::uint64_t rowsPerStrip = 0;
    int predictor = 1;
    std::uint64_t t4 = 0;
    int sampleFormat = 1;
    double xres = 0, yres = 0, xpos = 0, ypos = 0;
    int resUnit = 2;
    int pageNumber = 0, pageCount = 0;
    std::string docName, description, pageName, software;
    bool tiled = false;
    std::uint64_t tileW = 0, tileH = 0;
    std::vector<std::uint64_t> offsets, counts;
    bool hasCounts = false;
    std::vector<std::uint64_t> colorMap;
    std::vector<std::uint8_t> jpegTables;
    // YCbCr: chroma subsampling across and down, the luma coefficients of
    // red, green and blue, and the reference black and white of Y, Cb, Cr.
    int subH = 2, subV = 2;
    double luma[3] = {0.299, 0.587, 0.114};
    double refBW[6] = {0, 255, 128, 255, 128, 255};
};

// Reads the tags of the page whose directory is `ifd`.
void ReadPage(Source& src, const Ifd& ifd, Page& p);
// The record's compression value for a page.
TIOTIFFCompression CompressionOf(const Page& p);
// The photometric interpretation the pixels are read with.
int EffectivePhotometric(const Page& p);
// Fills the record from the page's tags; `pages` is the file's page count.
void FillParams(const Page& p, TIOParamsVals& params, int pages);
// Checks the page (its size, samples, compression, chunks) and decodes it
// into the bitmap; aborts with the reason when it cannot.
void ReadPageImage(Source& src, const Page& p, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress);

}  // namespace ornel::tiff
