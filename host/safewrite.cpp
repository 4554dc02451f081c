// Safe file replacement: a file is written to a temporary beside its target
// and renamed over it only when the whole write succeeded. The temporaries
// in flight are kept in a fixed table that a signal handler can walk.
#include "host/safewrite.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "host/exceptions.h"

namespace ornel {

namespace {

// Slots of temporaries being written: 0 free, 1 being filled, 2 holds a
// name a signal handler may unlink.
constexpr int kSlots = 64;
std::atomic<int> gSlotState[kSlots];
char gSlotName[kSlots][PATH_MAX];

int Track(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (gSlotState[i].compare_exchange_strong(expected, 1)) {
            std::memcpy(gSlotName[i], path.c_str(), path.size() + 1);
            gSlotState[i].store(2);
            return i;
        }
    }
    return -1;
}

void Untrack(int slot) {
    if (slot >= 0) gSlotState[slot].store(0);
}

// The file a name finally stands for: symbolic links are followed, also to
// a target that does not exist yet (a dangling link names the file to create).
std::string ResolveTarget(const std::string& requested) {
    if (char* real = ::realpath(requested.c_str(), nullptr)) {
        std::string r = real;
        std::free(real);
        return r;
    }
    std::string name = requested;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::vector<char> buf(PATH_MAX);
        const ssize_t n = ::readlink(name.c_str(), buf.data(), buf.size() - 1);
        if (n <= 0) break;
        const std::string link(buf.data(), std::size_t(n));
        const auto slash = name.find_last_of('/');
        name = link[0] == '/' || slash == std::string::npos ? link : name.substr(0, slash + 1) + link;
    }
    return name;
}

// Creates "DIR/.BASE.ornel-XXXXXX" with O_EXCL; the kernel applies the umask
// to mode 0666. Returns the open descriptor and the name.
int CreateTemporary(const std::string& name, std::string& tmp) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}() ^ (std::uint64_t(::getpid()) << 32)};
    const auto slash = name.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(6, 'x');
        for (char& c : suffix) c = letters[rng() % (sizeof letters - 1)];
        tmp = dir + "." + base + ".ornel-" + suffix;
        const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

bool OXSafeWriteFile(const std::string& requested, const std::function<bool(TStream&)>& write) {
    const std::string name = ResolveTarget(requested);
    std::string tmp;
    const int fd = CreateTemporary(name, tmp);
    if (fd < 0) throw EFCreateError("Cannot create file \"" + name + "\": " + std::strerror(errno));
    const int slot = Track(tmp);
    ::close(fd);
    bool ok = false;
    try {
        {
            TFileStream f(tmp, fmOpenReadWrite);
            ok = write(f);
        }
        if (ok) {
            // A replaced file keeps its owner and group where the process may
            // set them (the group alone when the owner cannot be kept), then
            // its permissions; a new file keeps the mode it was created with.
            struct stat st {};
            if (::stat(name.c_str(), &st) == 0) {
                if (::chown(tmp.c_str(), st.st_uid, st.st_gid) != 0 &&
                    ::chown(tmp.c_str(), uid_t(-1), st.st_gid) != 0) {}
                ::chmod(tmp.c_str(), st.st_mode & 07777);
            }
            if (::rename(tmp.c_str(), name.c_str()) != 0) ok = false;
        }
    } catch (...) {
        ::unlink(tmp.c_str());
        Untrack(slot);
        throw;
    }
    if (!ok) ::unlink(tmp.c_str());
    Untrack(slot);
    return ok;
}

void OXRemovePendingTemporaries() {
    for (int i = 0; i < kSlots; ++i)
        if (gSlotState[i].load() == 2) ::unlink(gSlotName[i]);
}

}  // namespace ornel
