// The main-thread queue: work that a background thread hands to the main
// thread (a finished load, a decoded thumbnail, a captured frame) is posted
// here, and the application's event loop runs it. The Qt widgets run the
// queue from their event loop (TOXQtMainThreadPump); a program without Qt
// calls OXProcessMainThreadQueue() itself.
#pragma once

#include <functional>

#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Runs the functions posted so far, in the order they were posted; call from
// the main thread (the event loop). Returns how many ran.
int OXProcessMainThreadQueue();
// Posts a function to run on the main thread at the next OXProcessMainThreadQueue.
void OXPostToMainThread(std::function<void()> fn);

}  // namespace ornel
ORNEL_PUBLIC_END
