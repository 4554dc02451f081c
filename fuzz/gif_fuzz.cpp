// Fuzz target: the GIF reader with the library's LZW decoder (and the writer,
// on what it decodes), for the first frames of a file.
#include "fuzz/codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (int index = 0; index < 3; ++index)
        ornel::fuzz::DecodeWith(*ornel::OXFormatDescriptorOf(ornel::ioGIF), data, size,
                                [&](ornel::TIOParamsVals& p) { p.GIF_ImageIndex = index; });
    return 0;
}
