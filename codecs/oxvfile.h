// The vector layer's own file: magic "OXV5" (versions 3 to 5 read, a later
// "OXV6" read as version 5), the calibration scale, the shared bitmaps as
// PNG streams, then the objects in z-order in a zlib stream. Loads parse
// into a staging copy and replace the layer's objects only when the whole
// file is sound; saves go through a temporary file beside the target.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../core/oxvect.h"
#include "../host/bitmap.h"
#include "../host/stream.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// A parsed vector file, before it replaces a layer's objects.
struct TOXVFileContent {
    int Version = 0;  // 3, 4 or 5 (a version-6 file is read as 5)
    std::string Magic;
    double Scale = 1.0;
    // The bitmap table as stored (null for entries without a bitmap).
    std::vector<std::shared_ptr<TBitmap>> Bitmaps;
    // The objects in z-order, groups flattened in their place.
    std::vector<TOXVObject> Objects;
};

// Whether `data` starts with a vector file magic ("OXV3" to "OXV6").
bool OXVIsVectorFile(const std::uint8_t* data, std::size_t size);

// Parses a vector file from the stream's position to its end. False with a
// short reason for anything unsound (unknown magic, a count or a length
// beyond the bytes left, groups nested deeper than 32, an unknown kind, a
// bitmap index outside the table, a PNG that does not decode, a broken zlib
// stream). Never raises for bad data.
bool OXVParseStream(TStream& stream, TOXVFileContent& content, std::string& reason);

// The layer's LoadFromStreamOXV: parses, then replaces the objects, the
// bitmap table and Scale; on failure the layer is unchanged.
bool OXVLoadFromStream(TOXVectLayer& layer, TStream& stream, std::string* reason = nullptr);
bool OXVLoadFromFile(TOXVectLayer& layer, const std::string& name, std::string* reason = nullptr);

// Writes version 5 at the stream's position (the bitmap table packed in the
// written form); the record length is written after the zlib stream has
// finished. Raises the stream's errors (EWriteError).
void OXVSaveToStream(const TOXVectLayer& layer, TStream& stream);
// Saves through a temporary file renamed over `name` on success, so a failed
// save leaves the old file intact. False with a reason on failure.
bool OXVSaveToFile(const TOXVectLayer& layer, const std::string& name, std::string* reason = nullptr);

}  // namespace ornel
ORNEL_PUBLIC_END
