// JPEG files.
// Until its codec lands, the format is known by name, extensions and
// content, so files of it are recognised and refused with a clear reason.
#include "codecs/kit/codec.h"

namespace ornel {

namespace {
// A start-of-image marker followed by another marker.
bool TryJPEG(const TOXProbe& p) { return p.Length >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF; }
}  // namespace

extern const TOXFormatDescriptor JPEGFormat;
const TOXFormatDescriptor JPEGFormat = {
    .FileType = ioJPEG,
    .Name = "JPEG",
    .FullName = "JPEG Bitmap",
    .RegistryExtensions = "JPG;JPEG;JPE",
    .LoadExtensions = "jpg;jpeg;jpe",
    .SaveExtensions = "jpg;jpeg",
    .Try = TryJPEG,
    .Flags = oxffViewDpiOnFileLoad | oxffViewDpiOnStreamLoad,
};

}  // namespace ornel
