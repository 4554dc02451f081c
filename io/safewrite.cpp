// Safe file replacement: a file is written to a temporary beside its target
// and renamed over it only when the whole write succeeded.
#include "io/safewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/exceptions.h"

namespace ornel {

bool OXSafeWriteFile(const std::string& requested, const std::function<bool(TStream&)>& write) {
    // A link is followed: the file it points at is replaced, the link stays.
    std::string name = requested;
    if (char* real = ::realpath(requested.c_str(), nullptr)) {
        name = real;
        std::free(real);
    }
    const auto slash = name.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string tmpl = (slash == std::string::npos ? std::string() : dir) + "." + base + ".ornel-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0) throw EFCreateError("Cannot create file \"" + name + "\": " + std::strerror(errno));
    ::close(fd);
    const std::string tmp(buf.data());
    bool ok = false;
    try {
        {
            TFileStream f(tmp, fmOpenReadWrite);
            ok = write(f);
        }
        if (ok) {
            // Keep the permissions of the file being replaced, or the usual ones for a new file.
            struct stat st {};
            if (::stat(name.c_str(), &st) == 0) {
                // Keep the replaced file's owner (where allowed) and permissions.
                if (::chown(tmp.c_str(), st.st_uid, st.st_gid) != 0) {
                }
                ::chmod(tmp.c_str(), st.st_mode & 07777);
            } else {
                const mode_t mask = ::umask(0);
                ::umask(mask);
                ::chmod(tmp.c_str(), 0666 & ~mask);
            }
            if (::rename(tmp.c_str(), name.c_str()) != 0) ok = false;
        }
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace ornel
