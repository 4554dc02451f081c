// Fuzz target: every built-in reader over the same input, so a codec added
// to the list of formats is fuzzed without a target of its own.
#include "fuzz/codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const ornel::TOXFormatDescriptor* f : ornel::OXFormatDescriptors())
        ornel::fuzz::DecodeWith(*f, data, size, [](ornel::TIOParamsVals&) {});
    return 0;
}
