// The viewer's Qt-free helpers: what a file is before it is read, the
// quality a JPEG was written at, the file manager's name order and the
// bounded edit history.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include <QDir>
#include <QStringList>

#include "apps/orientation.h"
#include "host/bitmap.h"
#include "params/ioparams.h"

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
// The transparency of a picture just read from `file` (page `page`, −1 the
// first), as an 8-bit plane of its size (255 opaque), and the colour the
// reader composited the transparent parts over: PNG alpha and transparency
// exactly (the file read again over black and over white), GIF's
// transparent colour. False when the picture has none or it cannot be had.
bool TransparencyPlane(const std::string& file, const ornel::TIOParamsVals& params, const ornel::TBitmap& picture,
                       ornel::TBitmap& alpha, ornel::TColor& base);
// Frame `index` of an AVI video with the number of frames it has; false with a reason.
bool ReadVideoFrame(const std::string& file, int index, ornel::TBitmap& frame, int& frames, std::string& why);
// The readable image files of a folder (by extension), in the file manager's
// (natural) order, as absolute paths.
QStringList ImagesIn(const QDir& dir);

// The orientation of a picture: apps/orientation.h.
using ornel::TOrientation;
using ornel::Oriented;
using ornel::Unoriented;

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
