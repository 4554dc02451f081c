// The format registry: a process-wide list of file formats, keyed by format
// code. It starts with the built-in formats; applications add their own
// readers, writers and content detectors. Every function takes a lock and
// hands out copies, so a record read by one thread stays valid while another
// changes the registry.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../core/oxcore.h"
#include "../host/bitmap.h"
#include "../host/stream.h"
#include "../params/ioparams.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Reads an image from the stream into the bitmap and the parameter record;
// with `Preview` only the record is filled.
using TOXReadFunction =
    std::function<void(TStream& Stream, TBitmap& Bitmap, TIOParamsVals& Params, bool Preview, TProgressRec& Progress)>;
// Writes the bitmap to the stream, encoded as the record says.
using TOXWriteFunction =
    std::function<void(TStream& Stream, TBitmap& Bitmap, TIOParamsVals& Params, TProgressRec& Progress)>;
// True when the stream (read from its current position) holds this format.
using TOXTryFunction = std::function<bool(TStream& Stream)>;

struct TOXFileFormatInfo {
    // Longest FullName and Extensions the registry keeps; longer texts are cut.
    static constexpr std::size_t MaxTextLength = 80;

    TIOFileType FileType = ioUnknown;
    std::string FullName;
    // Extensions without dots, separated by ";".
    std::string Extensions;
    // Null for the built-in formats, which the I/O component dispatches itself.
    TOXReadFunction ReadFunction;
    TOXWriteFunction WriteFunction;
    TOXTryFunction TryFunction;
};

// Appends a copy of the record; returns its index.
int OXFileFormatAdd(const TOXFileFormatInfo& info);
// Removes the first record with that code (nothing when there is none).
void OXFileFormatRemove(TIOFileType fileType);
// A copy of the first record with that code, or nothing.
std::optional<TOXFileFormatInfo> OXFileFormatGetInfo(TIOFileType fileType);
// A copy of the first record, in list order, one of whose extensions equals
// `ext` (given without the dot), compared case-insensitively; or nothing.
std::optional<TOXFileFormatInfo> OXFileFormatGetInfo2(const std::string& ext);
// The n-th extension (from 0) of that format as stored; empty when there is
// none or the format is unknown.
std::string OXFileFormatGetExt(TIOFileType fileType, int n);
// The lower-case extension of a file name, without the dot (empty when the
// last path component has none).
std::string OXLowerExt(const std::string& fileName);
// Number of extensions of that format (0 when unknown).
int OXFileFormatGetExtCount(TIOFileType fileType);
// A copy of the whole registry in list order (for building file-type lists).
std::vector<TOXFileFormatInfo> OXFileFormatList();

// The extensions of an Extensions text: the pieces between ";" separators,
// empty pieces left out.
std::vector<std::string> OXSplitExtensions(const std::string& extensions);

}  // namespace ornel
ORNEL_PUBLIC_END
