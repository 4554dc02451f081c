// Fuzz target: the portable-map reader, writer and content test.
#include "fuzz/codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return ornel::fuzz::DecodeAs(ornel::ioPXM, data, size);
}
