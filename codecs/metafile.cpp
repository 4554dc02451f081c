// Windows metafiles and enhanced metafiles: known to the registry by name
// and extension; they are imported by drawing, not read by a codec.
#include "codecs/kit/codec.h"

namespace ornel {

extern const TOXFormatDescriptor WMFFormat;
const TOXFormatDescriptor WMFFormat = {
    .FileType = ioWMF,
    .Name = "WMF",
    .FullName = "Windows Metafile",
    .RegistryExtensions = "WMF",
    .LoadExtensions = "wmf",
};

extern const TOXFormatDescriptor EMFFormat;
const TOXFormatDescriptor EMFFormat = {
    .FileType = ioEMF,
    .Name = "EMF",
    .FullName = "Enhanced Windows Metafile",
    .RegistryExtensions = "EMF",
    .LoadExtensions = "emf",
};

}  // namespace ornel
