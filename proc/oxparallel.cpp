// The worker pool behind the row-band helper.
#include "proc/oxparallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ornel {

namespace {

std::atomic<int> gMaxBands{0};

// Set while this thread runs a band: a nested call then runs inline, since
// waiting for workers from inside a band could wait on itself.
thread_local bool tInBand = false;

// Set once the pool has shut down (static destruction): later calls run
// inline. A plain atomic flag stays valid after the pool object is gone.
std::atomic<bool> gPoolGone{false};

int Cores() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u)); }

// One call's bands. Lives on the caller's stack; the caller returns only
// after every band a worker took has been counted as done.
struct Job {
    const std::function<void(int)>* work = nullptr;
    int bands = 1;
    int next = 1;  // next band to hand out (band 0 belongs to the caller)
    int done = 0;  // bands 1 .. bands − 1 finished
    std::exception_ptr error;
};

class Pool {
public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    ~Pool() {
        {
            std::lock_guard<std::mutex> lk(mutex_);
            stop_ = true;
        }
        gPoolGone = true;
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    // False when the pool has shut down (the caller then runs the bands itself).
    bool Run(int bands, const std::function<void(int)>& work) {
        Job job;
        job.work = &work;
        job.bands = bands;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            if (stop_) return false;
            StartWorkers(std::min(bands - 1, Cores() - 1));
            queue_.push_back(&job);
        }
        if (bands - 1 == 1)
            wake_.notify_one();
        else
            wake_.notify_all();

        RunBand(job, 0);
        // Take the bands no worker has picked up yet.
        std::unique_lock<std::mutex> lk(mutex_);
        while (job.next < job.bands) {
            const int b = Claim(job);
            lk.unlock();
            RunBand(job, b);
            lk.lock();
            ++job.done;
        }
        finished_.wait(lk, [&] { return job.done == job.bands - 1; });
        lk.unlock();
        if (job.error) std::rethrow_exception(job.error);
        return true;
    }

private:
    // Hands out the next band of `job`; the job leaves the queue with its last band.
    int Claim(Job& job) {
        const int b = job.next++;
        if (job.next >= job.bands) queue_.erase(std::find(queue_.begin(), queue_.end(), &job));
        return b;
    }

    static void RunBand(Job& job, int b) {
        tInBand = true;
        try {
            (*job.work)(b);
        } catch (...) {
            // The first failure is kept; one band's failure is the call's.
            static std::mutex errorMutex;
            std::lock_guard<std::mutex> lk(errorMutex);
            if (!job.error) job.error = std::current_exception();
        }
        tInBand = false;
    }

    // Called with the mutex held. A worker that cannot be started is simply
    // missing: the caller runs the bands it would have run.
    void StartWorkers(int wanted) {
        while (int(workers_.size()) < wanted) {
            try {
                workers_.emplace_back([this] { WorkerLoop(); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }

    void WorkerLoop() {
        std::unique_lock<std::mutex> lk(mutex_);
        for (;;) {
            wake_.wait(lk, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            Job& job = *queue_.front();
            const int b = Claim(job);
            lk.unlock();
            RunBand(job, b);
            lk.lock();
            // After this the caller may return: the job is not touched again.
            if (++job.done == job.bands - 1) finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<Job*> queue_;
    std::vector<std::thread> workers_;
    bool stop_ = false;
};

Pool gPool;

}  // namespace

int OXBandsFor(int rows, std::int64_t work) {
    if (rows < 2) return 1;
    const int forced = gMaxBands.load(std::memory_order_relaxed);
    if (forced > 0) return std::min(forced, rows);
    if (work < OXMinParallelWork) return 1;
    return std::min(Cores(), rows);
}

void OXSetMaxBands(int bands) { gMaxBands = std::max(0, bands); }

int OXMaxBands() { return gMaxBands.load(); }

void OXRunBandsOnPool(int bands, const std::function<void(int)>& work) {
    if (bands > 1 && !tInBand && !gPoolGone && gPool.Run(bands, work)) return;
    // One band, a call from inside a band, or after shutdown: every band here, in order.
    for (int b = 0; b < std::max(bands, 1); ++b) work(b);
}

}  // namespace ornel
