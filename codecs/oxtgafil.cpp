// Targa files.
// Until its codec lands, the format is known by name and extensions, so
// files of it are refused with a clear reason.
#include "codecs/kit/codec.h"

namespace ornel {

extern const TOXFormatDescriptor TGAFormat;
const TOXFormatDescriptor TGAFormat = {
    .FileType = ioTGA,
    .Name = "TGA",
    .FullName = "Targa Bitmap",
    .RegistryExtensions = "TGA;TARGA;VDA;ICB;VST;PIX",
    .LoadExtensions = "tga;targa;vda;icb;vst;win",
    .SaveExtensions = "tga",
    .Try = nullptr,
    .Flags = oxffViewDpiOnFileLoad | oxffViewDpiOnStreamLoad,
};

}  // namespace ornel
