// Fuzz target: content detection and the load it leads to, through the I/O
// component, as an application loading an unknown stream would.
#include <cstdint>
#include <cstdlib>

#include "host/limits.h"
#include "io/ornelio.h"

using namespace ornel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool limited = (OXSetMaxPixels(std::int64_t(1) << 20), true);
    (void)limited;
    TMemoryStream in;
    in.WriteBuffer("xx", 2);  // detection counts the bytes after the position, not the stream size
    if (size > 0) in.WriteBuffer(data, std::int64_t(size));
    in.SetPosition(2);
    const TIOFileType t = FindStreamFormat(in);
    if (in.GetPosition() != 2) std::abort();
    if (t < 0 || t > ioPXM) std::abort();
    TBitmap bmp;
    TOrnelIO io;
    io.SetAttachedBitmap(&bmp);
    io.LoadFromStream(in);
    if (io.Aborting && io.AbortReason().empty()) std::abort();
    return 0;
}
