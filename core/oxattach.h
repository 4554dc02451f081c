// TOXImageClient: the attachment every non-visual image component shares.
// The target is the bitmap of an attached view, the picture of an attached
// image control, or a bare bitmap. The component follows the view when it
// replaces its bitmap, and drops the target when the view or the image
// control that supplied it is destroyed, so no operation ever touches a
// freed bitmap.
#pragma once

#include "oxview.h"
#include "../host/bitmap.h"
#include "../host/component.h"
#include "../host/image.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TOXImageClient : public TComponent {
public:
    explicit TOXImageClient(TComponent* owner = nullptr) : TComponent(owner) {}
    ~TOXImageClient() override;

    TOXView* GetAttachedOrnel() const { return view_; }
    void SetAttachedOrnel(TOXView* view);
    TImage* GetAttachedTImage() const { return image_; }
    void SetAttachedTImage(TImage* image);
    // Setting null while a view or image control is attached changes nothing;
    // a bitmap detaches them.
    void SetAttachedBitmap(TBitmap* bitmap);
    TBitmap* GetAttachedBitmap() const { return target_; }

    // The attached view's background, else the component's own.
    TColor GetBackground() const;
    void SetBackground(TColor c);

protected:
    void Notification(TComponent* component, TOperation operation) override;

    TBitmap* target_ = nullptr;
    TOXView* view_ = nullptr;
    TImage* image_ = nullptr;

private:
    void DetachView();
    void DetachImage();

    int viewKey_ = 0;
    TColor background_ = 0;
};

}  // namespace ornel
ORNEL_PUBLIC_END
