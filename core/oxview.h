// TOXView: what the non-visual components (I/O, processing) need of an image
// view, with no widget toolkit behind it. The Qt views implement it; tests
// use small doubles. A view owns its bitmap and may replace the bitmap
// object (when it loads an image, for example): it then calls the registered
// bitmap-change callbacks so the attached components follow, and calls them
// once more with Destroying = true when it goes.
#pragma once

#include <functional>
#include <vector>

#include "oxmask.h"
#include "../host/bitmap.h"
#include "../host/component.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TOXSelOp { oxspSet, oxspAdd };
enum TOXSelectionBase { oxsbClientArea, oxsbBitmap };

using TOXBitmapChangeEvent = std::function<void(TObject* Sender, bool Destroying)>;
// The scroll origin or the zoom of a view changed (kind: 0 scroll, 1 zoom).
using TViewChangeEvent = std::function<void(TObject* Sender, int kind)>;
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TOXView : public TComponent {
public:
    explicit TOXView(TComponent* owner = nullptr) : TComponent(owner) {}
    ~TOXView() override;

    // The view's current bitmap (never null while the view lives).
    virtual TBitmap* GetBitmap() = 0;
    virtual TColor GetBackground() const { return background_; }
    virtual void SetBackground(TColor c) { background_ = c; }
    virtual int GetDpiX() const { return dpiX_; }
    virtual int GetDpiY() const { return dpiY_; }
    virtual void SetDPI(int x, int y) {
        dpiX_ = x;
        dpiY_ = y;
    }
    // Repaint after a change of the pixels; ImageChange then tells listeners.
    virtual void Update() {}
    virtual void ImageChange() {}

    // Bitmap-change callbacks: Register returns a key for Remove.
    int RegisterBitmapChangeEvent(TOXBitmapChangeEvent callback);
    void RemoveBitmapChangeEvent(int key);
    void CallBitmapChangeEvents();

    // ---- selections (views that have them override these) ------------------
    // True for views that keep selections (the full image view).
    virtual bool HasSelections() const { return false; }
    virtual bool Selected() const { return false; }
    virtual int SelX1() const { return -1; }
    virtual int SelY1() const { return -1; }
    virtual int SelX2() const { return -1; }
    virtual int SelY2() const { return -1; }
    virtual const std::vector<TPoint>& PolySelArray() const;
    int PolySelCount() const { return int(PolySelArray().size()); }
    virtual const TOXMask* SelectionMask() const { return nullptr; }
    virtual void Select(int x1, int y1, int x2, int y2, TOXSelOp op) {
        (void)x1, (void)y1, (void)x2, (void)y2, (void)op;
    }
    virtual void DeSelect() {}
    virtual TOXSelectionBase GetSelectionBase() const { return oxsbClientArea; }
    virtual void SetSelectionBase(TOXSelectionBase) {}
    // Client (screen) to bitmap coordinates.
    virtual int XScr2Bmp(int x) const { return x; }
    virtual int YScr2Bmp(int y) const { return y; }

protected:
    // Views call this from their destructor's first line (before their bitmap
    // goes) so that components drop references while the view is whole.
    void NotifyDestroying();

private:
    struct Callback {
        int key;
        TOXBitmapChangeEvent fn;
    };
    std::vector<Callback> callbacks_;
    int nextKey_ = 1;
    bool notifiedDestroying_ = false;
    TColor background_ = 0;
    int dpiX_ = 96;
    int dpiY_ = 96;
};

// Whether a polygon list is exactly an axis-aligned rectangle: 4 points whose
// edges, from the last point to the first and then between consecutive
// points, alternate between vertical and horizontal.
bool _IsRectangle(const TPoint* points, int count);

}  // namespace ornel
ORNEL_PUBLIC_END
