// The vector layer's mouse behaviour and picture on the view shell, with no
// widget behind them: one tool for placing objects by dragging, selecting
// them by click and rubber band, moving and resizing them by their grips
// and measuring drag lengths, and one overlay that paints the objects and
// the grips of the selected ones over the image. The widget (TOrnelVect)
// adds the in-place text editor and the floating measurement hint through
// the callbacks; tests drive both through a fake TOXToolHost.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "oxvdraw.h"
#include "oxvect.h"
#include "oxviewtool.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TOXMouseInteractVtItems : unsigned {
    miArea = 1,
    miLineLen = 2,
    miPutLine = 4,
    miPutBox = 8,
    miPutEllipse = 16,
    miPutBitmap = 32,
    miPutText = 64,
    miObjectSelect = 128,
    miDragLen = 256,
    miPutRuler = 512
};
using TOXMouseInteractVt = unsigned;

// The set MouseInteractVt takes when `requested` replaces `current`: when it
// adds items, only the first newly added one (in the order above) is kept;
// a set that adds nothing is taken as it is.
TOXMouseInteractVt OXVNewInteractVt(TOXMouseInteractVt current, TOXMouseInteractVt requested);

// The toolkit's key codes the tool reacts to.
constexpr int oxvkEscape = 0x01000000;
constexpr int oxvkF2 = 0x01000031;

class TOXVectTool : public TOXViewTool {
public:
    explicit TOXVectTool(TOXVectLayer& layer) : layer_(layer) {}

    TOXMouseInteractVt Mode = 0;
    // The in-place editor: start editing object h / end the edit (storing the text).
    std::function<void(int h)> OnEditText;
    std::function<void()> OnEndEdit;
    // The text object being edited, or −1 (asked before the tool acts on a release).
    std::function<int()> EditingText;
    // Shows (`visible`) the measurement hint with `text` at client point `at`, or hides it.
    std::function<void(const std::string& text, TPoint at, bool visible)> OnHint;

    void Press(TOXToolHost& h, const TOXToolEvent& e) override;
    void Move(TOXToolHost& h, const TOXToolEvent& e) override;
    void Release(TOXToolHost& h, const TOXToolEvent& e) override;
    bool DoubleClick(TOXToolHost& h, const TOXToolEvent& e) override;
    bool Key(TOXToolHost& h, int key, TOXShiftState shift) override;
    int Cursor(TOXToolHost& h, const TOXToolEvent& e) const override;
    void PaintOverlay(TOXToolHost& h, TCanvas& canvas) override;
    void Scrolled(int dx, int dy) override;
    void Cancel(TOXToolHost& h) override;
    void ModeChanging(TOXToolHost& h) override { CancelInteracts(h); }
    bool Dragging() const override { return held_ && (inserting_ != oxkNONE || grip_ != 0 || band_); }
    bool AutoScrolls() const override { return Dragging(); }
    bool Busy() const override { return Dragging(); }

    // No insertion, no grip; the text edit ends; repaints.
    void CancelInteracts(TOXToolHost& h);
    // The grip of a selected object under client point (x, y): its position
    // in the selection list and the grip (1 first corner, 2 second corner,
    // 3 centre, 4 (x2, y1), 5 (x1, y2)), or −4.
    int FindSelGrip(TOXToolHost& h, int x, int y, int& grip) const;

    // ---- state the tests and the widget read --------------------------------------------
    TOXVObjectKind Inserting() const { return inserting_; }
    bool Measuring() const { return measuring_; }
    int Grip() const { return grip_; }
    TPoint PressPoint() const { return press_; }
    TPoint CurrentPoint() const { return cur_; }
    bool MovedWhileHeld() const { return moved_; }
    double LastDragLen() const { return dragLen_; }
    bool RubberBand() const { return band_; }

private:
    TPoint Snap(TPoint p, TOXShiftState shift) const;
    TPoint EllipseEnd(TPoint p, TOXShiftState shift) const;
    TPoint ToBitmap(TOXToolHost& h, TPoint client) const;
    void MeasureDrag(TOXToolHost& h);

    TOXVectLayer& layer_;
    bool held_ = false;
    TOXVObjectKind inserting_ = oxkNONE;
    bool measuring_ = false;
    int grip_ = 0;
    bool band_ = false;
    bool moved_ = false;
    TPoint press_, cur_;
    double dragLen_ = 0;
    // The selected objects' records at the press: a drag applies the whole
    // offset since then, so small steps at high zoom add up.
    std::vector<std::pair<int, TOXVObject>> origin_;
};

// The objects over the picture, then the grips of the selected ones.
class TOXVectOverlay : public TOXViewOverlay {
public:
    explicit TOXVectOverlay(TOXVectLayer& layer) : layer_(layer) {}
    void Paint(TOXToolHost& h, TCanvas& canvas) override;
    // The tool whose drag makes bitmap objects stretch without resampling (may be null).
    const TOXVectTool* Tool = nullptr;
    std::function<int()> EditingText;
    TOXVResampler Resample;
    bool ShowGrips = true;

private:
    TOXVectLayer& layer_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
