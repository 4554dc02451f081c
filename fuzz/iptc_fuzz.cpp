// Fuzz target: the IPTC list read from an APP13 standard buffer and from its
// stream form, each saved again after loading.
//
// Standard buffer: saving writes every item but the record version (2, 0),
// and reading that buffer back gives the same items, except that an empty
// dataset at the very end is not read (nothing follows its header).
// Stream form: a stream that loads saves and loads again to an equal list.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/iptc.h"
#include "host/stream.h"

using namespace ornel;

namespace {

void CheckStandardBuffer(const std::uint8_t* data, std::size_t size) {
    TOXIPTCInfoList read;
    read.LoadFromStandardBuffer(data, size);

    TOXIPTCInfoList written;
    for (int i = 0; i < read.Count(); ++i)
        if (!(read.GetRecordNumber(i) == 2 && read.GetDataSet(i) == 0))
            written.AddStringItem(read.GetRecordNumber(i), read.GetDataSet(i), read.GetStrings(i));

    const std::vector<std::uint8_t> buf = read.SaveToStandardBuffer();
    TOXIPTCInfoList back;
    back.LoadFromStandardBuffer(buf.data(), buf.size());

    const int n = written.Count();
    const bool lastEmpty = n > 0 && written.GetStrings(n - 1).empty();
    if (!(back.Count() == n || (lastEmpty && back.Count() == n - 1))) std::abort();
    for (int i = 0; i < back.Count(); ++i)
        if (back.GetRecordNumber(i) != written.GetRecordNumber(i) || back.GetDataSet(i) != written.GetDataSet(i) ||
            back.GetStrings(i) != written.GetStrings(i))
            std::abort();
}

void CheckStreamForm(const std::uint8_t* data, std::size_t size) {
    TMemoryStream in;
    if (size > 0) in.WriteBuffer(data, std::int64_t(size));
    in.SetPosition(0);
    TOXIPTCInfoList list;
    if (!list.LoadFromStream(in)) return;

    TMemoryStream out;
    list.SaveToStream(out);
    out.SetPosition(0);
    TOXIPTCInfoList again;
    if (!again.LoadFromStream(out) || !(again == list)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckStandardBuffer(data, size);
    CheckStreamForm(data, size);
    return 0;
}
