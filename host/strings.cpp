// TStringList text and stream forms.
#include "host/strings.h"

#include <algorithm>

#include "host/exceptions.h"
#include "host/stream.h"

namespace ornel {

void TStringList::Insert(int index, const std::string& s) {
    // An index equal to Count is accepted and appends; anything outside 0..Count raises EListError
    // naming the index.
    if (index < 0 || index > Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    lines_.insert(lines_.begin() + index, s);
}

void TStringList::Delete(int index) {
    // Only existing indexes, 0..Count-1, may be deleted.
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    lines_.erase(lines_.begin() + index);
}

// The first exact, case-sensitive match, or -1 when none.
int TStringList::IndexOf(const std::string& s) const {
    auto it = std::find(lines_.begin(), lines_.end(), s);
    return it == lines_.end() ? -1 : int(it - lines_.begin());
}

// Every line, the last included, gets CR LF: an empty list gives "" and a list holding one empty
// string gives "\r\n".
std::string TStringList::Text() const {
    std::string t;
    for (const auto& l : lines_) {
        t += l;
        t += "\r\n";
    }
    return t;
}

void TStringList::SetText(const std::string& text) {
    lines_.clear();
    size_t i = 0;
    // CR LF counts as one terminator, but a CR after LF starts a new one: "a\r\nb\n" gives two
    // lines, "\n\r" two empty lines, and a final terminator adds no empty line.
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
        lines_.push_back(text.substr(i, j - i));
        if (j < text.size() && text[j] == '\r') ++j;
        if (j < text.size() && text[j] == '\n') ++j;
        i = j;
    }
}

void TStringList::SaveToStream(TStream& stream) const {
    const std::string t = Text();
    stream.WriteBuffer(t.data(), std::int64_t(t.size()));
}

void TStringList::LoadFromStream(TStream& stream) {
    // Read in chunks so that a stream whose size is unknown or lies costs nothing up front.
    std::string t;
    char buf[65536];
    for (;;) {
        // Reads until Read returns 0 or less, never asking GetSize.
        const std::int64_t n = stream.Read(buf, sizeof buf);
        if (n <= 0) break;
        t.append(buf, size_t(n));
    }
    SetText(t);
}

}  // namespace ornel
