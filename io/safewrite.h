// Safe file replacement used by every save to a file.
#pragma once

#include <functional>
#include <string>

#include "host/stream.h"

namespace ornel {

// Writes a file through `write` without ever destroying an existing file of
// that name: the data go to a temporary file beside it, which replaces the
// original only when `write` returns true. Raises EFCreateError when the
// temporary file cannot be created.
bool OXSafeWriteFile(const std::string& name, const std::function<bool(TStream&)>& write);

}  // namespace ornel
