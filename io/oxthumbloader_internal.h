// Loading images for the thumbnail grid: one function that reads a file as
// the grid stores it (reduced JPEG decoding, the desktop's thumbnail cache,
// the reduction to the cell), and the worker threads that run it off the
// main thread for the Qt grid.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../core/oxmgrid.h"
#include "../host/bitmap.h"
#include "../host/color.h"
#include "../proc/oxgeom.h"

namespace ornel {

class TOrnelIO;

struct TOXGridLoadJob {
    std::uint64_t Serial = 0;
    std::string FileName;
    TColor Background = 0;
    TOXStoreType Store = oxtNormal;
    int BoxWidth = 100;
    int BoxHeight = 100;
    TResampleFilter Filter = rfBSpline;
    bool Desktop = true;
};

// Reads the job's file into `out` (a thumbnail of the box for oxtThumb, the
// full image for oxtNormal) and gives the loader's background back; false
// when the file cannot be read (`reason` says why).
bool OXLoadGridImage(TOrnelIO& io, const TOXGridLoadJob& job, TBitmap& out, TColor& background, std::string& reason);

// A copy of `source` fitted into the box (enlarged when smaller): 1-bit
// images through the filtered 1-bit reduction (24-bit grey), others with
// `filter`, or stretched without one for rfNone.
void OXMakeThumbnail(const TBitmap& source, int boxWidth, int boxHeight, TResampleFilter filter, TBitmap& out);

// Worker threads over a queue of load jobs. Results are handed to `deliver`
// on the worker thread (the grid posts them to the main thread).
class TOXThumbLoader {
public:
    using Deliver = std::function<void(std::uint64_t serial, std::shared_ptr<TBitmap> bitmap, bool failed,
                                       TColor background)>;
    TOXThumbLoader(Deliver deliver, int threads);
    // Stops the workers: queued jobs are dropped, a running decode is asked
    // to stop, and the threads are joined.
    ~TOXThumbLoader();
    TOXThumbLoader(const TOXThumbLoader&) = delete;
    TOXThumbLoader& operator=(const TOXThumbLoader&) = delete;

    // Queues a job; `urgent` jobs go before the others (cells on screen).
    void Enqueue(TOXGridLoadJob job, bool urgent);
    // Moves the queued jobs of these serials to the front, in this order.
    void Promote(const std::vector<std::uint64_t>& serials);
    void Cancel(std::uint64_t serial);
    int Pending() const;

private:
    void Run();
    Deliver deliver_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<TOXGridLoadJob> queue_;
    int running_ = 0;
    bool stop_ = false;
    std::vector<TOrnelIO*> active_;
    std::vector<std::thread> threads_;
};

}  // namespace ornel
