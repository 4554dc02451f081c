// Fuzz target: the params stream reader of TIOParamsVals. A stream that loads
// must save and load again to the same bytes; the format text must stay in
// bounds whatever enumeration bytes were loaded.
#include <cstdint>
#include <cstdlib>

#include "host/stream.h"
#include "params/ioparams.h"

using namespace ornel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TMemoryStream in;
    if (size > 0) in.WriteBuffer(data, std::int64_t(size));
    in.SetPosition(0);

    TIOParamsVals p;
    const bool ok = p.LoadFromStream(in);
    (void)p.GetFileTypeStr();
    if (!ok) return 0;

    TMemoryStream first;
    p.SaveToStream(first);
    first.SetPosition(0);
    TIOParamsVals q;
    if (!q.LoadFromStream(first)) std::abort();
    TMemoryStream second;
    q.SaveToStream(second);
    if (first.Bytes() != second.Bytes()) std::abort();
    return 0;
}
