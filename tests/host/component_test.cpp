// Component ownership and removal notification.
#include "host/component.h"

#include <gtest/gtest.h>

#include "host/color.h"

using namespace ornel;

namespace {
// Watcher keeps one target pointer and registers with that target through FreeNotification, so the
// target's removal comes back as an opRemove notification that clears the pointer.
class Watcher : public TComponent {
public:
    using TComponent::TComponent;
    TComponent* target = nullptr;
    void Attach(TComponent* t) {
        target = t;
        FreeNotification(t);
    }

protected:
    void Notification(TComponent* c, TOperation op) override {
        // Only a removal of the exact component being watched clears the pointer; any other
        // component or operation leaves it as it is.
        if (op == opRemove && c == target) target = nullptr;
    }
};
class Windowed : public TComponent {
public:
    using TComponent::TComponent;
    bool IsWindowed() const override { return true; }
    // Fixed handle 42 lets the look-up below be checked against a known number.
    unsigned long WindowHandle() const override { return 42; }
};
}  // namespace

TEST(Component, OwnerDestroysOwnedAndWatchersForget) {
    auto* owner = new TComponent;
    auto* child = new TComponent(owner);
    // The watcher lives on the stack and outlives the owner, so deleting the owner must reach it
    // through the child's removal notice.
    Watcher w;
    w.Attach(child);
    EXPECT_EQ(owner->ComponentCount(), 1);
    delete owner;  // destroys child too
    EXPECT_EQ(w.target, nullptr);
}

TEST(Component, WatcherGoingFirstIsForgotten) {
    TComponent target;
    {
        Watcher w;
        w.Attach(&target);
    }
    // The target's destructor must not call the dead watcher (ASan checks this).
    SUCCEED();
}

TEST(Component, FindHandleWalksOwners) {
    Windowed form;
    auto* inner = new TComponent(&form);
    // The inner component has no handle of its own and yields its owner's 42, while an ownerless
    // component yields 0.
    EXPECT_EQ(OXFindHandle(inner), 42u);
    TComponent lone;
    EXPECT_EQ(OXFindHandle(&lone), 0u);
    // A system colour such as clBtnFace converts to plain RGB with the top byte zero, and an RGB
    // value passes through unchanged.
    EXPECT_EQ(ColorToRGB(clBtnFace) & 0xFF000000, 0);
    EXPECT_EQ(ColorToRGB(0x123456), 0x123456);
}
