// The viewer's Qt-free helpers: what a file is before it is read, the
// quality a JPEG was written at, the file manager's name order, the view's
// orientation (quarter turns and a mirror, applied to a copy of the pixels)
// and the bounded edit history.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "host/bitmap.h"

namespace ornel::viewer {

// Empty when `name` is a regular file this process can read; else the
// reason in a sentence ("the file does not exist", "… is not a regular
// file", "permission denied"). Never opens anything but a regular file, so
// a FIFO or a device is refused before a read could block.
std::string CheckReadable(const std::string& name);
// Empty when a file can be created as `name`: its folder exists, is a
// folder and can be written; else the reason.
std::string CheckWritable(const std::string& name);

// The quality (1–100) a JPEG file was written at, estimated from its first
// luminance quantisation table against the standard table scaled by the
// usual quality formula; −1 when the file is not a JPEG or has no table.
int EstimateJpegQuality(const std::string& name);

// True when a sorts before b as a file manager sorts names: runs of digits
// compare as numbers ("img2" < "img10"), letters without regard to case.
bool NaturalLess(const std::string& a, const std::string& b);

// The orientation the view shows the file's pixels in: the file's image
// mirrored left to right when `Mirror`, then turned clockwise `Turns`
// quarter turns.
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

// The viewer's undo and redo: whole copies of the picture taken before each
// edit, with the orientation they were shown in. At most `maxSteps` copies
// and `maxBytes` of pixels are kept between the two stacks (the oldest undo
// steps go first); one step is always kept, whatever its size.
class THistory {
public:
    THistory(std::size_t maxSteps, std::size_t maxBytes) : maxSteps_(maxSteps), maxBytes_(maxBytes) {}
    struct Step {
        TBitmap Picture;
        TOrientation Orientation;
    };
    // Before an edit: the picture as it is; clears the redo stack.
    void Push(Step s);
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // Exchanges `current` with the newest undo (redo) step, keeping
    // `current` on the other stack.
    bool Undo(Step& current);
    bool Redo(Step& current);
    void Clear();
    std::size_t UndoSteps() const { return undo_.size(); }
    std::size_t RedoSteps() const { return redo_.size(); }
    std::size_t Bytes() const;

private:
    void Trim();
    std::size_t maxSteps_, maxBytes_;
    std::deque<Step> undo_, redo_;
};

}  // namespace ornel::viewer
