// TComponent: owner-based lifetime and removal notification.
//
// A component may have an owner; the owner destroys the components it owns
// when it is destroyed. A component that keeps a non-owning reference to
// another calls FreeNotification on it, and is told through Notification
// (opRemove) when that one is destroyed, so it can drop the reference.
#pragma once

#include <string>
#include <vector>
#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TOperation { opInsert, opRemove };

// Root of the objects that raise events (the Sender of every event).
class TObject {
public:
    virtual ~TObject() = default;
};

class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& n) { name_ = n; }
    int ComponentCount() const { return int(components_.size()); }
    TComponent* Components(int i) const { return components_.at(i); }

    // Asks `other` to notify this component when it is destroyed.
    void FreeNotification(TComponent* other);
    // Withdraws such a request.
    void RemoveFreeNotification(TComponent* other);

    // Platform window handle of a windowed control; 0 for everything else.
    virtual unsigned long WindowHandle() const { return 0; }
    // True for components that are windowed controls.
    virtual bool IsWindowed() const { return false; }

protected:
    // Called when a component this one asked about (or owns) is inserted or removed.
    virtual void Notification(TComponent* component, TOperation operation);

private:
    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);

    TComponent* owner_ = nullptr;
    std::string name_;
    std::vector<TComponent*> components_;  // owned
    std::vector<TComponent*> notifyList_;  // told when this one goes
    bool destroying_ = false;
};

// Walks `component`, its owner, its owner's owner ... to the first windowed
// control and returns its window handle (0 when none is found or none is allocated).
unsigned long OXFindHandle(const TComponent* component);

}  // namespace ornel
ORNEL_PUBLIC_END
