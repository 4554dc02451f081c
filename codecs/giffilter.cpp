// GIF files.
// Until its codec lands, the format is known by name, extensions and
// content, so files of it are recognised and refused with a clear reason.
#include "codecs/kit/codec.h"

namespace ornel {

namespace {
// The "GIF" signature.
bool TryGIF(const TOXProbe& p) { return p.StreamSize > 13 && p[0] == 0x47 && p[1] == 0x49 && p[2] == 0x46; }
}  // namespace

extern const TOXFormatDescriptor GIFFormat;
const TOXFormatDescriptor GIFFormat = {
    .FileType = ioGIF,
    .Name = "GIF",
    .FullName = "CompuServe Bitmap",
    .RegistryExtensions = "GIF",
    .LoadExtensions = "gif",
    .SaveExtensions = "gif",
    .Try = TryGIF,
    .Flags = oxffViewDpiOnFileLoad | oxffViewDpiOnStreamLoad,
};

}  // namespace ornel
