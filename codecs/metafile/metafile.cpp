// Windows metafiles and enhanced metafiles: known to the registry by name
// and extension and recognised by content; they are imported by drawing
// (TOrnelIO::ImportMetafile), not read by a codec.
#include "codecs/kit/codec.h"
#include "codecs/metafile/metafile.h"

namespace ornel {

namespace {

bool TryWMF(const TOXProbe& p) { return OXLooksLikeWMF(p.Data, p.Length); }
bool TryEMF(const TOXProbe& p) { return OXLooksLikeEMF(p.Data, p.Length); }

}  // namespace

extern const TOXFormatDescriptor WMFFormat;
const TOXFormatDescriptor WMFFormat = {
    .FileType = ioWMF,
    .Name = "WMF",
    .FullName = "Windows Metafile",
    .RegistryExtensions = "WMF",
    .LoadExtensions = "wmf",
    .Try = TryWMF,
    .TryPrefix = 64,
};

extern const TOXFormatDescriptor EMFFormat;
const TOXFormatDescriptor EMFFormat = {
    .FileType = ioEMF,
    .Name = "EMF",
    .FullName = "Enhanced Windows Metafile",
    .RegistryExtensions = "EMF",
    .LoadExtensions = "emf",
    .Try = TryEMF,
    .TryPrefix = 64,
};

}  // namespace ornel
