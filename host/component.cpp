// TComponent ownership and notification.
#include "host/component.h"

#include <algorithm>

namespace ornel {

// Joining the owner's list here is what makes the owner's destructor delete this component later.
TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
    destroying_ = true;
    // Tell everybody who asked; they drop their references to this one.
    const auto listeners = notifyList_;
    // The list is copied and cleared before the loop, so a listener that calls
    // RemoveFreeNotification during Notification cannot change the list being walked. Each
    // listener also drops this component from its own list, undoing the two-way link made by
    // FreeNotification.
    notifyList_.clear();
    for (TComponent* c : listeners) {
        c->Notification(this, opRemove);
        auto& back = c->notifyList_;
        back.erase(std::remove(back.begin(), back.end(), this), back.end());
    }
    // Destroy owned components, last first.
    while (!components_.empty()) {
        TComponent* c = components_.back();
        components_.pop_back();
        // Clearing owner_ first keeps the child's destructor from calling RemoveComponent on
        // components_ while this loop empties it.
        c->owner_ = nullptr;
        delete c;
    }
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* c) {
    components_.push_back(c);
    Notification(c, opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
    components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
    // No opRemove is sent once this component's own destructor has started.
    if (!destroying_) Notification(c, opRemove);
}

void TComponent::FreeNotification(TComponent* other) {
    if (!other || other == this) return;
    // Both lists are checked for duplicates, so repeated calls link the pair only once.
    if (std::find(other->notifyList_.begin(), other->notifyList_.end(), this) == other->notifyList_.end())
        other->notifyList_.push_back(this);
    // Both directions: when this one goes first, `other` forgets it.
    if (std::find(notifyList_.begin(), notifyList_.end(), other) == notifyList_.end()) notifyList_.push_back(other);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
    if (!other) return;
    auto& l = other->notifyList_;
    // Undoes both directions of the link; a component absent from the lists leaves them unchanged.
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
    notifyList_.erase(std::remove(notifyList_.begin(), notifyList_.end(), other), notifyList_.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

unsigned long OXFindHandle(const TComponent* component) {
    // Returns the handle of the first windowed component up the owner chain, even when that handle
    // is 0; a null component yields 0.
    for (const TComponent* c = component; c; c = c->Owner())
        if (c->IsWindowed()) return c->WindowHandle();
    return 0;
}

}  // namespace ornel
