// Playback of Windows metafiles (with or without the placeable header) and
// enhanced metafiles onto a TCanvas. The player does the coordinate
// mapping itself and flattens curves into device-space point lists, so a
// canvas needs only lines, polygons, text and stretched bitmaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../../host/canvas.h"
#include "../../host/stream.h"
#include "../../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// What the header and the records say about a metafile.
struct TOXMetafileInfo {
    bool Enhanced = false;
    // The picture's own size in pixels at the system resolution.
    std::int64_t Width = 0, Height = 0;
    // The frame that is fitted to the destination, in the player's
    // reference units (a WMF's logical units, an EMF's device pixels).
    double FrameX = 0, FrameY = 0, FrameW = 1, FrameH = 1;
};

// Largest metafile read into memory.
constexpr std::int64_t OXMaxMetafileBytes = std::int64_t(1) << 29;

// Content tests on the first bytes: a placeable or plain WMF header; an
// EMF header record with the " EMF" signature at offset 40.
bool OXLooksLikeWMF(const std::uint8_t* data, std::size_t size);
bool OXLooksLikeEMF(const std::uint8_t* data, std::size_t size);

// Reads the rest of a stream (at most OXMaxMetafileBytes) through the
// bounded reader; false with a reason when it is larger or cannot be read.
bool OXMetafileLoad(TStream& stream, std::vector<std::uint8_t>& data, std::string& reason);

// Checks the header and the framing of every record and works out the
// picture's size; false with a reason for a damaged or absurd file.
bool OXMetafileOpen(const std::uint8_t* data, std::size_t size, TOXMetafileInfo& info, std::string& reason);

// Plays an opened metafile with its frame fitted to `dest`. Unknown records
// are skipped; a malformed one stops the playback with a reason (what was
// drawn before it stays). The canvas's pen, brush, font and clip are
// restored afterwards.
bool OXMetafilePlay(const std::uint8_t* data, std::size_t size, const TOXMetafileInfo& info, TCanvas& canvas,
                    const TRect& dest, std::string& reason);

}  // namespace ornel
ORNEL_PUBLIC_END
