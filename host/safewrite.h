// Safe file replacement used by every save to a file.
//
// The data are written to a temporary file in the target's directory, named
// ".NAME.ornel-XXXXXX" (NAME the target's file name, XXXXXX six random
// letters and digits), which is renamed over the target only when the whole
// write succeeded. A process killed in the middle of a save leaves such a
// file behind; it can be found by that pattern and removed. A program that
// handles termination signals calls OXRemovePendingTemporaries() from its
// handler to leave none.
#pragma once

#include <functional>
#include <string>

#include "stream.h"
#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// Writes a file through `write` without ever destroying an existing file of
// that name: the data go to a temporary file beside it, which replaces the
// original only when `write` returns true. Raises EFCreateError when the
// temporary file cannot be created.
//
// The temporary is created with mode 0666 less the process umask (the kernel
// applies the mask; the umask is never changed, so saves on several threads
// are safe). A file that is replaced keeps its permissions, and its owner and
// group where the process may set them. A symbolic link is followed: the
// file it points at is replaced (or created, when the link dangles) and the
// link stays.
bool OXSafeWriteFile(const std::string& name, const std::function<bool(TStream&)>& write);

// Removes the temporary files of the saves running at this moment. Only
// async-signal-safe calls are made, so a signal handler may call it. Up to
// 64 saves at once are tracked; saves beyond that still work, untracked.
void OXRemovePendingTemporaries();

}  // namespace ornel
ORNEL_PUBLIC_END
