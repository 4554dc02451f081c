// Attachment of the non-visual image components.
#include "core/oxattach.h"

namespace ornel {

// Detaching unregisters the bitmap-change callback, which captures this, and removes both free
// notifications.
TOXImageClient::~TOXImageClient() {
    DetachView();
    DetachImage();
}

void TOXImageClient::DetachView() {
    if (view_) {
        view_->RemoveBitmapChangeEvent(viewKey_);
        RemoveFreeNotification(view_);
    }
    view_ = nullptr;
    viewKey_ = 0;
}

void TOXImageClient::DetachImage() {
    if (image_) RemoveFreeNotification(image_);
    image_ = nullptr;
}

// Only one source stays attached: a view replaces any image control. The callback keeps target_ on
// the view's current bitmap and clears all of it when that bitmap is destroyed.
void TOXImageClient::SetAttachedOrnel(TOXView* view) {
    DetachView();
    view_ = view;
    if (!view_) return;
    target_ = view_->GetBitmap();
    FreeNotification(view_);
    DetachImage();
    viewKey_ = view_->RegisterBitmapChangeEvent([this](TObject*, bool destroying) {
        if (destroying) {
            // The view's bitmap goes with it.
            view_ = nullptr;
            viewKey_ = 0;
            target_ = nullptr;
        } else if (view_) {
            target_ = view_->GetBitmap();
        }
    });
}

void TOXImageClient::SetAttachedTImage(TImage* image) {
    DetachView();
    DetachImage();
    image_ = image;
    if (!image_) return;
    target_ = &image_->Bitmap();
    FreeNotification(image_);
}

void TOXImageClient::SetAttachedBitmap(TBitmap* bitmap) {
    if (!bitmap && (view_ || image_)) return;
    target_ = bitmap;
    // Detaching after a non-null bitmap stops the view's callback from later replacing target_
    // with the view's bitmap.
    if (bitmap) {
        DetachView();
        DetachImage();
    }
}

void TOXImageClient::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != opRemove) return;
    // The attachment that supplied the target takes the target with it.
    if (component == view_) {
        view_ = nullptr;
        viewKey_ = 0;
        target_ = nullptr;
    }
    if (component == image_) {
        image_ = nullptr;
        target_ = nullptr;
    }
}

// With a view attached, the background lives in the view, so both the getter and the setter pass
// through to it.
TColor TOXImageClient::GetBackground() const { return view_ ? view_->GetBackground() : background_; }

void TOXImageClient::SetBackground(TColor c) {
    if (view_)
        view_->SetBackground(c);
    else
        background_ = c;
}

}  // namespace ornel
