// Fuzz target: the stream form of the JPEG marker list. A stream that loads
// must save and load again to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "core/oxlists.h"
#include "host/stream.h"

using namespace ornel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TMemoryStream in;
    if (size > 0) in.WriteBuffer(data, std::int64_t(size));
    in.SetPosition(0);

    TOXMarkerList list;
    if (!list.LoadFromStream(in)) return 0;

    TMemoryStream first;
    list.SaveToStream(first);
    first.SetPosition(0);
    TOXMarkerList again;
    if (!again.LoadFromStream(first)) std::abort();
    TMemoryStream second;
    again.SaveToStream(second);
    if (first.Bytes() != second.Bytes()) std::abort();
    return 0;
}
