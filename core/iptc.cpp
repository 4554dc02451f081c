// IPTC record list: item operations, the stream form and the APP13 standard
// buffer.
#include "core/iptc.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/oxcore.h"
#include "host/exceptions.h"

namespace ornel {

namespace {

constexpr std::uint8_t kTagMarker = 0x1C;
constexpr char kPhotoshopSignature[] = "Photoshop 3.0";  // followed by one zero byte
constexpr std::size_t kPhotoshopSignatureLen = 13;
constexpr std::size_t kHeaderSize = 26;  // signature, "8BIM", id, empty name, size
constexpr std::uint16_t kIptcResourceId = 0x0404;

std::uint32_t ReadBE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void PutBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

}  // namespace

const TOXIPTCInfoList::Item& TOXIPTCInfoList::At(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("IPTC list index out of bounds (" + std::to_string(index) + ")");
    return items_[std::size_t(index)];
}

TOXIPTCInfoList::Item& TOXIPTCInfoList::At(int index) {
    return const_cast<Item&>(static_cast<const TOXIPTCInfoList*>(this)->At(index));
}

std::int32_t TOXIPTCInfoList::GetRecordNumber(int index) const { return At(index).record; }

void TOXIPTCInfoList::SetRecordNumber(int index, std::int32_t value) {
    At(index).record = value;
    userChanged_ = true;
}

std::int32_t TOXIPTCInfoList::GetDataSet(int index) const { return At(index).dataset; }

void TOXIPTCInfoList::SetDataSet(int index, std::int32_t value) {
    At(index).dataset = value;
    userChanged_ = true;
}

const std::string& TOXIPTCInfoList::GetStrings(int index) const { return At(index).data; }

void TOXIPTCInfoList::SetStrings(int index, const std::string& value) {
    At(index).data = value;
    userChanged_ = true;
}

int TOXIPTCInfoList::AddStringItem(std::int32_t record, std::int32_t dataset, const std::string& text) {
    items_.push_back(Item{record, dataset, text});
    userChanged_ = true;
    return Count() - 1;
}

int TOXIPTCInfoList::AddBufferItem(std::int32_t record, std::int32_t dataset, const void* buffer, std::size_t size) {
    std::string data;
    if (buffer != nullptr && size > 0) data.assign(static_cast<const char*>(buffer), size);
    items_.push_back(Item{record, dataset, std::move(data)});
    userChanged_ = true;
    return Count() - 1;
}

void TOXIPTCInfoList::InsertStringItem(int index, std::int32_t record, std::int32_t dataset, const std::string& text) {
    if (index < 0 || index > Count()) throw EListError("IPTC list index out of bounds (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, Item{record, dataset, text});
    userChanged_ = true;
}

int TOXIPTCInfoList::IndexOf(std::int32_t record, std::int32_t dataset) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[std::size_t(i)].record == record && items_[std::size_t(i)].dataset == dataset) return i;
    return -1;
}

void TOXIPTCInfoList::DeleteItem(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
    userChanged_ = true;
}

void TOXIPTCInfoList::Clear() {
    items_.clear();
    userChanged_ = true;
}

void TOXIPTCInfoList::Assign(const TOXIPTCInfoList& source) {
    if (&source != this) items_ = source.items_;
    userChanged_ = true;
}

// ---- stream form -------------------------------------------------------------

void TOXIPTCInfoList::SaveToStream(TStream& stream) const {
    stream.WriteI32(0);
    stream.WriteI32(Count());
    for (const Item& it : items_) {
        stream.WriteI32(it.record);
        stream.WriteI32(it.dataset);
        stream.WriteI32(std::int32_t(it.data.size()));
        if (!it.data.empty()) stream.WriteBuffer(it.data.data(), std::int64_t(it.data.size()));
    }
}

bool TOXIPTCInfoList::LoadFromStream(TStream& stream) {
    Clear();
    std::int32_t version = 0;
    std::int32_t count = 0;
    if (!OXReadI32(stream, version) || !OXReadI32(stream, count)) return false;
    // Items are added one by one as their bytes arrive, so a count larger than
    // the stream can hold costs nothing: the reads run short and loading stops.
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t record = 0, dataset = 0, length = 0;
        if (!OXReadI32(stream, record) || !OXReadI32(stream, dataset) || !OXReadI32(stream, length)) return false;
        std::string data;
        if (length > 0) {
            if (length > stream.Remaining()) return false;
            data.resize(std::size_t(length));
            if (stream.Read(data.data(), length) != length) return false;
        }
        items_.push_back(Item{record, dataset, std::move(data)});
    }
    return true;
}

// ---- standard buffer -----------------------------------------------------------

std::vector<std::uint8_t> TOXIPTCInfoList::SaveToStandardBuffer() const {
    std::vector<std::uint8_t> buf(kHeaderSize, 0);
    std::memcpy(buf.data(), kPhotoshopSignature, kPhotoshopSignatureLen);  // byte 13 stays 0
    std::memcpy(buf.data() + 14, "8BIM", 4);
    buf[18] = std::uint8_t(kIptcResourceId >> 8);
    buf[19] = std::uint8_t(kIptcResourceId);
    // bytes 20, 21: empty resource name and its pad byte; 22..25: the size, filled below

    std::uint32_t size = 0;
    for (const Item& it : items_) {
        if (it.record == 2 && it.dataset == 0) continue;  // the record version is never written
        const std::size_t len = it.data.size();
        buf.push_back(kTagMarker);
        buf.push_back(std::uint8_t(it.record));
        buf.push_back(std::uint8_t(it.dataset));
        if (len < 0x8000) {
            buf.push_back(std::uint8_t(len >> 8));
            buf.push_back(std::uint8_t(len));
            size += std::uint32_t(len) + 5;
        } else {
            // Extended dataset: 0x80 0x04 announces a 4-byte length.
            buf.push_back(0x80);
            buf.push_back(0x04);
            std::uint8_t be[4];
            PutBE32(be, std::uint32_t(len));
            buf.insert(buf.end(), be, be + 4);
            size += std::uint32_t(len) + 9;
        }
        buf.insert(buf.end(), it.data.begin(), it.data.end());
    }
    if (buf.size() % 2 != 0) buf.push_back(0);  // resource data are padded to even length
    PutBE32(buf.data() + 22, size);
    return buf;
}

// Reads the datasets lying in buffer[begin, end). Stops at the first byte that
// is not a tag marker or at a dataset that does not fit.
void TOXIPTCInfoList::ParseDatasets(const std::uint8_t* buffer, std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    while (i < end) {
        if (buffer[i] != kTagMarker) break;
        // Five bytes make a dataset header; an empty dataset may end the buffer exactly.
        if (end - i < 5) break;
        const std::int32_t record = buffer[i + 1];
        const std::int32_t dataset = buffer[i + 2];
        std::size_t length;
        std::size_t start;
        if (buffer[i + 3] & 0x80) {
            if (end - i < 9) break;
            length = ReadBE32(buffer + i + 5);
            start = i + 9;
        } else {
            length = std::size_t(buffer[i + 3]) * 256 + buffer[i + 4];
            start = i + 5;
        }
        // Compared as sizes, so a length near 2^32 cannot wrap past the end.
        if (length > end - start) break;
        items_.push_back(Item{record, dataset, std::string(reinterpret_cast<const char*>(buffer + start), length)});
        i = start + length;
    }
}

void TOXIPTCInfoList::LoadFromStandardBuffer(const std::uint8_t* buffer, std::size_t length) {
    items_.clear();
    userChanged_ = false;
    if (buffer == nullptr || length == 0) return;

    if (length >= kPhotoshopSignatureLen && std::memcmp(buffer, kPhotoshopSignature, kPhotoshopSignatureLen) == 0) {
        // A resource block: walk the 8BIM resources and read only the IPTC
        // one. Scanning for the first 0x1C instead could start inside a
        // resource header (a size field holding 0x1C, for example).
        std::size_t pos = kPhotoshopSignatureLen + 1;
        while (pos < length && length - pos >= 12) {
            if (std::memcmp(buffer + pos, "8BIM", 4) != 0) break;
            const std::uint16_t id = std::uint16_t((buffer[pos + 4] << 8) | buffer[pos + 5]);
            // Pascal-string name: length byte plus characters, padded to even length.
            std::size_t nameField = std::size_t(1) + buffer[pos + 6];
            nameField += nameField & 1;
            const std::size_t sizeAt = pos + 6 + nameField;
            if (sizeAt > length || length - sizeAt < 4) break;
            const std::size_t resSize = ReadBE32(buffer + sizeAt);
            const std::size_t dataAt = sizeAt + 4;
            const std::size_t avail = length - dataAt;
            if (id == kIptcResourceId) {
                // A size that overstates the buffer is cut to it; the dataset
                // scan then stops at the first dataset that does not fit.
                ParseDatasets(buffer, dataAt, dataAt + std::min(resSize, avail));
                return;
            }
            const std::size_t padded = resSize + (resSize & 1);
            if (padded > avail) break;
            pos = dataAt + padded;
        }
        return;
    }

    // Any other buffer: the datasets start at the first tag marker.
    const std::uint8_t* first = static_cast<const std::uint8_t*>(std::memchr(buffer, kTagMarker, length));
    if (first == nullptr) return;
    ParseDatasets(buffer, std::size_t(first - buffer), length);
}

}  // namespace ornel
