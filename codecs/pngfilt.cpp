// PNG files.
// Until its codec lands, the format is known by name, extensions and
// content, so files of it are recognised and refused with a clear reason.
#include "codecs/kit/codec.h"

namespace ornel {

namespace {
// The eight-byte PNG signature.
bool TryPNG(const TOXProbe& p) {
    static const std::uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (p.StreamSize <= 8 || p.Length < 8) return false;
    for (int i = 0; i < 8; ++i)
        if (p[i] != sig[i]) return false;
    return true;
}
}  // namespace

extern const TOXFormatDescriptor PNGFormat;
const TOXFormatDescriptor PNGFormat = {
    .FileType = ioPNG,
    .Name = "PNG",
    .FullName = "Portable Network Graphics",
    .RegistryExtensions = "PNG",
    .LoadExtensions = "png",
    .SaveExtensions = "png",
    .Try = TryPNG,
    .Flags = oxffViewDpiOnFileLoad | oxffViewDpiOnStreamLoad,
};

}  // namespace ornel
