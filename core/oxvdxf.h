// DXF import for the vector layer: lines, polylines, circles, arcs and
// single-line texts of the entities section, scaled to fit a bitmap with
// the drawing's y axis turned downwards.
#pragma once

#include <string>

#include "oxvect.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Adds the drawing in `text` (a DXF file's contents) to `layer`, fitted into
// a width × height bitmap. The extents come from $EXTMIN/$EXTMAX when both
// are set, else from the entities. Numbers are read with "." as the decimal
// separator whatever the locale; group codes may carry spaces and lines may
// end in CRLF; a value that is not a finite number is skipped. False with a
// reason (and nothing added) when the file cannot be understood: a group
// code that is not a number, a line longer than 4096 bytes, no entities.
bool OXImportDXFText(TOXVectLayer& layer, const std::string& text, int width, int height,
                     std::string* reason = nullptr);
// The same from a file.
bool OXImportDXF(TOXVectLayer& layer, const std::string& fileName, int width, int height,
                 std::string* reason = nullptr);

}  // namespace ornel
ORNEL_PUBLIC_END
