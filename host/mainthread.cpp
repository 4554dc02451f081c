// The main-thread queue: a locked list that the event loop swaps out and runs.
#include "host/mainthread.h"

#include <deque>
#include <mutex>

namespace ornel {

namespace {
std::mutex gQueueLock;
std::deque<std::function<void()>> gQueue;
}  // namespace

void OXPostToMainThread(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(gQueueLock);
    gQueue.push_back(std::move(fn));
}

int OXProcessMainThreadQueue() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> g(gQueueLock);
        batch.swap(gQueue);
    }
    for (auto& fn : batch) fn();
    return int(batch.size());
}

}  // namespace ornel
