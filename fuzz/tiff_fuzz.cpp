// Fuzz target: the TIFF reader (and writer, on what it decodes).
#include "fuzz/codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ornel::fuzz::DecodeAs(ornel::ioTIFF, data, size);
}
