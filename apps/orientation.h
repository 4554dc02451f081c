// Orientations of a picture in quarter turns and a mirror: what an EXIF or
// TIFF orientation value asks for, reading that value from a file, and
// applying an orientation to a copy of the pixels. Shared by the tool
// (info, convert --auto-orient) and the viewer (showing photos upright,
// turning the view).
#pragma once

#include <string>

#include "host/bitmap.h"
#include "params/ioparams.h"

namespace ornel {

// An orientation of a picture: mirrored left to right when `Mirror`, then
// turned clockwise `Turns` quarter turns.
struct TOrientation {
    int Turns = 0;
    bool Mirror = false;
    bool Identity() const { return Turns == 0 && !Mirror; }
    // This orientation followed by one more clockwise quarter turn, a
    // counter-clockwise one, or a mirror left to right.
    TOrientation TurnedRight() const { return {(Turns + 1) & 3, Mirror}; }
    TOrientation TurnedLeft() const { return {(Turns + 3) & 3, Mirror}; }
    TOrientation Mirrored() const { return {(4 - Turns) & 3, !Mirror}; }
    // What an EXIF orientation value (1–8) asks for to show the image
    // upright; other values give the identity.
    static TOrientation FromExif(int value);
    friend bool operator==(const TOrientation&, const TOrientation&) = default;
};

// `b` in orientation `o`, and back (1- and 24-bit bitmaps; others are
// returned unchanged).
TBitmap Oriented(const TBitmap& b, TOrientation o);
TBitmap Unoriented(const TBitmap& b, TOrientation o);

// The orientation value (1–8) of the file read into `params`: a JPEG's EXIF
// APP1 segment (among the markers the read kept), a TIFF's first page (read
// from `fileName`); 0 for other formats and when there is none.
int FileOrientation(const TIOParamsVals& params, const std::string& fileName);
// Sets the orientation of the EXIF segments among a JPEG's kept markers to 1
// (upright), once the pixels have been turned upright; returns whether one
// was changed.
bool ResetExifOrientation(TIOParamsVals& params);
// "upright", "turned a quarter clockwise" … for the values 1–8.
std::string OrientationName(int value);

}  // namespace ornel
