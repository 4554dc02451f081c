// TIFF files.
// Until its codec lands, the format is known by name, extensions and
// content, so files of it are recognised and refused with a clear reason.
#include "codecs/kit/codec.h"

namespace ornel {

namespace {
// "II" or "MM" byte-order mark.
bool TryTIFF(const TOXProbe& p) {
    return p.StreamSize > 8 && ((p[0] == 0x49 && p[1] == 0x49) || (p[0] == 0x4D && p[1] == 0x4D));
}
}  // namespace

extern const TOXFormatDescriptor TIFFFormat;
const TOXFormatDescriptor TIFFFormat = {
    .FileType = ioTIFF,
    .Name = "TIFF",
    .FullName = "TIFF Bitmap",
    .RegistryExtensions = "TIF;TIFF",
    .LoadExtensions = "tif;tiff",
    .SaveExtensions = "tif;tiff",
    .Try = TryTIFF,
    .Flags = oxffViewDpiOnFileLoad | oxffViewDpiOnStreamLoad,
};

}  // namespace ornel
