// Round trips through independent peers, shared by the interoperability tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/bitmap.h"

namespace ornel::test {

// A file a peer writes from a source image: `command` is run with {src}
// (the source as a binary PPM) and {out} replaced; `header` checks the
// written bytes are the variant the case claims (empty when they are, else
// what they are instead); the decoded file must equal `source` within
// `tolerance` per channel.
struct PeerWrite {
    std::string name;
    const TBitmap* source;
    std::string command;
    std::function<std::string(const std::string&)> header;
    int tolerance = 0;
    std::string ext = ".img";
};

// Runs every case: the peer writes the file, its header is checked, our
// decoder (`loadOurs`, which reports its own failures) reads it, and the
// result is compared with the source image, not with another decoder.
void ExpectPeerFilesMatchSource(const std::vector<PeerWrite>& cases,
                                const std::function<TBitmap(const std::string&)>& loadOurs);

// Our file `name`, written from `source`, decoded by ImageMagick and by
// Pillow: both must give the source image.
void ExpectPeersReadSource(const std::string& name, const TBitmap& source, int tolerance = 0);

}  // namespace ornel::test
