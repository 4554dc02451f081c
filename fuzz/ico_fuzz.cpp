// Fuzz target: the icon and cursor readers (the first images of the directory).
#include "fuzz/codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (int index = 0; index < 3; ++index) {
        ornel::fuzz::DecodeWith(*ornel::OXFormatDescriptorOf(ornel::ioICO), data, size,
                                [&](ornel::TIOParamsVals& p) { p.ICO_ImageIndex = index; });
        ornel::fuzz::DecodeWith(*ornel::OXFormatDescriptorOf(ornel::ioCUR), data, size,
                                [&](ornel::TIOParamsVals& p) { p.CUR_ImageIndex = index; });
    }
    return 0;
}
