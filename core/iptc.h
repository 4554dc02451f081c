// TOXIPTCInfoList: the IPTC metadata of an image as an ordered list of
// IPTC-IIM datasets (record number, dataset number, raw data bytes).
//
// Two byte forms exist. The standard buffer is the payload of a JPEG APP13
// marker ("Photoshop 3.0", one 8BIM resource 0x0404 holding the datasets,
// big-endian numbers). The stream form is the list's own little-endian layout
// used inside the params stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../host/stream.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

class TOXIPTCInfoList {
public:
    TOXIPTCInfoList() = default;

    int Count() const { return int(items_.size()); }

    // Accessors raise EListError for an index outside 0..Count−1.
    // Setters mark the list as changed by the user.
    std::int32_t GetRecordNumber(int index) const;
    void SetRecordNumber(int index, std::int32_t value);
    std::int32_t GetDataSet(int index) const;
    void SetDataSet(int index, std::int32_t value);
    // The data bytes of an item, stored as read (no character-set conversion).
    const std::string& GetStrings(int index) const;
    void SetStrings(int index, const std::string& value);

    // Appends an item whose data are the bytes of `text`; returns its index.
    int AddStringItem(std::int32_t record, std::int32_t dataset, const std::string& text);
    // Appends an item holding a copy of `size` bytes; returns its index.
    int AddBufferItem(std::int32_t record, std::int32_t dataset, const void* buffer, std::size_t size);
    // Inserts an item at `index` (0..Count); raises EListError outside that range.
    void InsertStringItem(int index, std::int32_t record, std::int32_t dataset, const std::string& text);
    // The first item with both numbers equal, or −1.
    int IndexOf(std::int32_t record, std::int32_t dataset) const;
    // Indexes outside the list are ignored.
    void DeleteItem(int index);
    void Clear();
    // Clears, then copies every item of `source` in order.
    void Assign(const TOXIPTCInfoList& source);

    // Stream form: 32-bit version 0, 32-bit count, then per item the record
    // number, dataset number and length (32-bit each) and the data bytes.
    void SaveToStream(TStream& stream) const;
    // Clears, then reads the stream form. Counts and lengths are bounded by the
    // bytes left in the stream: a negative count or length gives no data, and a
    // stream that ends early makes the call return false, keeping the items
    // read so far.
    bool LoadFromStream(TStream& stream);

    // The APP13 payload: the 26-byte header, every item except the record
    // version (2, 0), and a pad byte when the total length would be odd.
    std::vector<std::uint8_t> SaveToStandardBuffer() const;
    // Replaces the items with the datasets found in `buffer`. Malformed data
    // end the scan, keeping the datasets read so far. Leaves UserChanged false.
    void LoadFromStandardBuffer(const std::uint8_t* buffer, std::size_t length);

    // True after any change made through the list's own operations, false
    // after LoadFromStandardBuffer and at creation.
    bool GetUserChanged() const { return userChanged_; }
    void SetUserChanged(bool value) { userChanged_ = value; }

    friend bool operator==(const TOXIPTCInfoList& a, const TOXIPTCInfoList& b) { return a.items_ == b.items_; }

private:
    struct Item {
        std::int32_t record = 0;
        std::int32_t dataset = 0;
        std::string data;
        friend bool operator==(const Item&, const Item&) = default;
    };

    const Item& At(int index) const;
    Item& At(int index);
    void ParseDatasets(const std::uint8_t* buffer, std::size_t begin, std::size_t end);

    std::vector<Item> items_;
    bool userChanged_ = false;
};

}  // namespace ornel
ORNEL_PUBLIC_END
