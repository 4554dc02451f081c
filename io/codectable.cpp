// Built-in codec rows.
#include "io/codectable.h"

#include <vector>

namespace ornel {

namespace {
std::vector<TOXBuiltinCodec> MakeTable() {
    std::vector<TOXBuiltinCodec> t;
    return t;
}
}  // namespace

const TOXBuiltinCodec* OXBuiltinCodec(TIOFileType fileType) {
    static const std::vector<TOXBuiltinCodec> table = MakeTable();
    for (const auto& c : table)
        if (c.FileType == fileType) return &c;
    return nullptr;
}

}  // namespace ornel
