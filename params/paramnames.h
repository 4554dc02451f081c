// Fields of the parameter record by their documented names, for tools and
// scripts: `JPEG_Quality=90`, `TIFF_Compression=ioTIFF_G4FAX`,
// `GIF_TranspColor=#FF8000`.
#pragma once

#include <string>
#include <vector>

#include "ioparams.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Sets one field from its text form; false with a reason when the name is
// unknown or the value does not fit the field. Enumerations take their
// documented names (or their ordinals); colours take #RRGGBB or r,g,b;
// booleans take true/false/1/0/yes/no.
bool OXSetParamByName(TIOParamsVals& params, const std::string& name, const std::string& value, std::string& error);
// The text form of one field (empty when the name is unknown).
std::string OXGetParamByName(const TIOParamsVals& params, const std::string& name);
// Every settable field name, in record order.
std::vector<std::string> OXParamNames();

}  // namespace ornel
ORNEL_PUBLIC_END
