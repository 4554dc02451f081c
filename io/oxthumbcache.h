// The desktop's shared thumbnail cache, as file managers and image viewers
// on Linux keep it: $XDG_CACHE_HOME/thumbnails (else ~/.cache/thumbnails)
// holds PNG files in normal/ (at most 128 pixels a side), large/ (256),
// x-large/ (512) and xx-large/ (1024), each named by the MD5 of the source
// file's URI and carrying the URI and the source's modification time in
// text chunks (Thumb::URI, Thumb::MTime). A thumbnail whose time differs
// from the file's is stale and ignored. Files that cannot be read get an
// entry under fail/ornel-VERSION/, so they are not tried again while they
// stay unchanged.
//
// Entries are written to a temporary file with mode 0600 in the same folder
// and renamed into place, so a reader never sees half a thumbnail.
#pragma once

#include <cstdint>
#include <string>

#include "../host/bitmap.h"
#include "../host/color.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

enum TOXThumbSize { oxtsNormal, oxtsLarge, oxtsXLarge, oxtsXXLarge };

// The lower-case hexadecimal MD5 digest of `data`.
std::string OXMD5Hex(const std::string& data);
// The file URI of an absolute path, with the characters a path may not
// carry percent-encoded (as the desktop's own libraries write it).
std::string OXFileUri(const std::string& absolutePath);

class TOXDesktopThumbnails {
public:
    // The cache root ($XDG_CACHE_HOME/thumbnails, else $HOME/.cache/thumbnails),
    // read when the object is made; empty when neither is set.
    TOXDesktopThumbnails();
    explicit TOXDesktopThumbnails(const std::string& root) : root_(root) {}
    const std::string& Root() const { return root_; }

    // The largest side of a size class, and the smallest class that holds a
    // box of that many pixels (false when the box is larger than 1024).
    static int SidePixels(TOXThumbSize size);
    static bool SizeFor(int boxSide, TOXThumbSize& size);
    // Where the thumbnail of a file of that size class lives.
    std::string PathFor(const std::string& absolutePath, TOXThumbSize size) const;
    std::string FailPathFor(const std::string& absolutePath) const;

    // A fresh thumbnail of the file: its URI and time match (transparent
    // pixels are laid over `background`); false when there is none, it is
    // stale, or it cannot be read.
    bool Lookup(const std::string& absolutePath, TOXThumbSize size, TBitmap& thumbnail,
                TColor background = 0xFFFFFF) const;
    // Stores a thumbnail of the file (already reduced to the class's size);
    // false when the folder or the file cannot be written. Files inside the
    // cache itself are never stored.
    bool Store(const std::string& absolutePath, TOXThumbSize size, const TBitmap& thumbnail) const;
    // Whether a fresh failure entry says the file could not be read.
    bool HasFailure(const std::string& absolutePath) const;
    bool StoreFailure(const std::string& absolutePath) const;

private:
    bool Stat(const std::string& path, std::int64_t& mtime, std::int64_t& size) const;
    bool WriteEntry(const std::string& target, const std::string& uri, std::int64_t mtime, std::int64_t size,
                    const TBitmap& thumbnail) const;
    bool Fresh(const std::string& entry, const std::string& uri, std::int64_t mtime, std::int64_t size,
               TBitmap* thumbnail, TColor background) const;
    bool InsideCache(const std::string& path) const;
    std::string root_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
