// TStringList: a list of strings with the host's stream form (every line
// ended by CR LF; reading accepts CR LF, LF or CR).
#pragma once

#include <string>
#include <vector>
#include "export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TStream;

class TStringList {
public:
    int Count() const { return int(lines_.size()); }
    const std::string& operator[](int i) const { return lines_.at(i); }
    std::string& operator[](int i) { return lines_.at(i); }
    int Add(const std::string& s) {
        lines_.push_back(s);
        return int(lines_.size()) - 1;
    }
    void Insert(int index, const std::string& s);
    void Delete(int index);
    void Clear() { lines_.clear(); }
    void Assign(const TStringList& other) { lines_ = other.lines_; }
    int IndexOf(const std::string& s) const;
    const std::vector<std::string>& Lines() const { return lines_; }

    // All lines joined, each followed by CR LF.
    std::string Text() const;
    // Replaces the lines by those of `text`.
    void SetText(const std::string& text);

    void SaveToStream(TStream& stream) const;
    // Reads from the current position to the end of the stream.
    void LoadFromStream(TStream& stream);

    friend bool operator==(const TStringList&, const TStringList&) = default;

private:
    std::vector<std::string> lines_;
};

}  // namespace ornel
ORNEL_PUBLIC_END
