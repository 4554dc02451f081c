// PCX files.
// Until its codec lands, the format is known by name, extensions and
// content, so files of it are recognised and refused with a clear reason.
#include "codecs/kit/codec.h"

namespace ornel {

namespace {
// The manufacturer byte 10 and a version of at most 5, with room for the 128-byte header.
bool TryPCX(const TOXProbe& p) { return p.StreamSize > 128 && p[0] == 10 && p[1] <= 5; }
}  // namespace

extern const TOXFormatDescriptor PCXFormat;
const TOXFormatDescriptor PCXFormat = {
    .FileType = ioPCX,
    .Name = "PCX",
    .FullName = "PaintBrush",
    .RegistryExtensions = "PCX",
    .LoadExtensions = "pcx",
    .SaveExtensions = "pcx",
    .Try = TryPCX,
    .Flags = oxffViewDpiOnFileLoad | oxffViewDpiOnStreamLoad,
};

}  // namespace ornel
