// Containers: flat lists of fixed-size items (TOXList and its typed
// descendants), the JPEG marker list, a growable byte array and a hash set
// of 32-bit keys.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "../host/stream.h"
#include "../host/export.h"

ORNEL_PUBLIC_BEGIN
namespace ornel {

// A flat array of items of ItemSize bytes. Changed collects flags: bit 0 is
// set by every change of the items, bit 1 by the range values, bit 2 by
// CurrentValue; only Clear resets them.
class TOXList {
public:
    TOXList() = default;
    virtual ~TOXList() = default;

    int Count() const { return count_; }
    int ItemSize() const { return itemSize_; }
    std::uint8_t Changed() const { return changed_; }
    void SetChanged(std::uint8_t c) { changed_ = c; }

    // Resizes to n items, keeping the first min(Count, n); new items are zeroed.
    virtual void SetCount(int n);
    int AddItem(const void* item);
    void InsertItem(int index, const void* item);
    // Indexes outside 0..Count−1 (negative ones too) are ignored.
    virtual void Delete(int index);
    virtual void Clear();
    virtual void Assign(const TOXList& source);
    // First item equal byte for byte, or −1.
    int IndexOfItem(const void* item) const;
    // Address of item `index` (callers keep the index in range).
    void* BaseGetItem(int index) { return data_.data() + std::size_t(index) * itemSize_; }
    const void* BaseGetItem(int index) const { return data_.data() + std::size_t(index) * itemSize_; }
    // Ignored when index is outside 0..Count−1.
    void BaseSetItem(int index, const void* item);

protected:
    explicit TOXList(int itemSize) : itemSize_(itemSize) {}
    void SetItemSize(int s) { itemSize_ = s; }
    void MarkChanged(std::uint8_t bit) { changed_ |= bit; }

private:
    std::vector<std::uint8_t> data_;
    int count_ = 0;
    int itemSize_ = 0;
    std::uint8_t changed_ = 0;
};

// Typed list with the four range values (double or 32-bit integer items).
template <typename T>
class TOXRangeList : public TOXList {
public:
    TOXRangeList() : TOXList(sizeof(T)) {}
    int Add(T v) { return AddItem(&v); }
    void Insert(int index, T v) { InsertItem(index, &v); }
    int IndexOf(T v) const { return IndexOfItem(&v); }
    T Items(int i) const { return *static_cast<const T*>(BaseGetItem(i)); }
    void SetItems(int i, T v) { BaseSetItem(i, &v); }

    T RangeMin() const { return rangeMin_; }
    T RangeMax() const { return rangeMax_; }
    T RangeStep() const { return rangeStep_; }
    T CurrentValue() const { return current_; }
    void SetRangeMin(T v) {
        rangeMin_ = v;
        MarkChanged(2);
    }
    void SetRangeMax(T v) {
        rangeMax_ = v;
        MarkChanged(2);
    }
    void SetRangeStep(T v) {
        rangeStep_ = v;
        MarkChanged(2);
    }
    void SetCurrentValue(T v) {
        current_ = v;
        MarkChanged(4);
    }

    void Clear() override {
        TOXList::Clear();
        SetItemSize(sizeof(T));
        rangeMin_ = rangeMax_ = rangeStep_ = current_ = T(0);
    }
    void Assign(const TOXList& source) override {
        TOXList::Assign(source);
        if (auto* s = dynamic_cast<const TOXRangeList<T>*>(&source)) {
            rangeMin_ = s->rangeMin_;
            rangeMax_ = s->rangeMax_;
            rangeStep_ = s->rangeStep_;
            current_ = s->current_;
        }
    }

private:
    T rangeMin_{}, rangeMax_{}, rangeStep_{}, current_{};
};

using TOXDoubleList = TOXRangeList<double>;
using TOXIntegerList = TOXRangeList<std::int32_t>;

// List of records of a size given to the constructor.
class TOXRecordList : public TOXList {
public:
    explicit TOXRecordList(int recordSize) : TOXList(recordSize) {}
    int Add(const void* rec) { return AddItem(rec); }
    void Insert(int index, const void* rec) { InsertItem(index, rec); }
    int IndexOf(const void* rec) const { return IndexOfItem(rec); }
    void* Items(int i) { return BaseGetItem(i); }
    void SetItems(int i, const void* rec) { BaseSetItem(i, rec); }
};

// Marker list (JPEG markers): a type byte and an owned data stream per marker.
// A marker holds at most 65535 bytes; longer data are refused (the call
// returns −1 or false and the list does not change).
class TOXMarkerList {
public:
    static constexpr std::int64_t MaxMarkerLength = 65535;

    int Count() const { return int(types_.size()); }
    // Returns the new index, or −1 when length is negative or above 65535.
    int AddMarker(std::uint8_t type, const void* data, std::int64_t length);
    bool InsertMarker(int index, const void* data, std::int64_t length, std::uint8_t type);
    bool SetMarker(int index, std::uint8_t type, const void* data, std::int64_t length);
    void DeleteMarker(int index);
    int IndexOf(std::uint8_t type) const;
    // Accessors raise EListError for an index outside the list.
    std::uint8_t MarkerType(int i) const;
    const std::uint8_t* MarkerData(int i) const;
    int MarkerLength(int i) const;
    // The data stream, positioned at 0.
    TMemoryStream& MarkerStream(int i);
    void Clear();
    void Assign(const TOXMarkerList& source);

    // Stream form: byte 0 (version), 32-bit count, then per marker its type
    // byte, a 32-bit length and the data (little-endian).
    void SaveToStream(TStream& stream) const;
    // Clears, then reads the stream form. Counts and lengths are bounded by the
    // bytes left in the stream; returns false (keeping the markers read so far)
    // when the data are truncated or a length is out of range.
    bool LoadFromStream(TStream& stream);

private:
    void Check(int i) const;
    std::vector<std::uint8_t> types_;
    std::vector<std::unique_ptr<TMemoryStream>> data_;
};

// Growable byte array: grows in blocks of BlockSize (8192) bytes.
class TOXByteArray {
public:
    static constexpr int BlockSize = 8192;
    TOXByteArray();

    std::int64_t Size() const { return size_; }
    std::int64_t Capacity() const { return capacity_; }
    std::uint8_t* Data() { return data_.get(); }
    const std::uint8_t* Data() const { return data_.get(); }

    void SetSize(std::int64_t n);
    void AddByte(std::uint8_t b);
    void Clear();
    // Appends up to n bytes read from the stream; returns the number read.
    // Reads in bounded chunks, so a huge n costs only what the stream delivers.
    std::int64_t AppendFromStream(TStream& stream, std::int64_t n);

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::int64_t size_ = 0;
    std::int64_t capacity_ = 0;
};

// Hash set of 32-bit keys, 2^n buckets chosen by the low n bits of the key.
class THash1 {
public:
    explicit THash1(int nbits);
    ~THash1();
    THash1(const THash1&) = delete;
    THash1& operator=(const THash1&) = delete;

    // True when the key was new (and is now counted).
    bool Insert(std::uint32_t key);
    bool KeyPresent(std::uint32_t key) const;
    int count() const { return count_; }

private:
    // Chain nodes live in one pool and link by index (0 ends a chain; slot 0 is unused).
    struct Node {
        std::uint32_t key;
        std::uint32_t next;
    };
    int nbits_;
    std::uint32_t mask_;
    std::vector<std::uint32_t> heads_;  // the key (state 1) or the first node's index (state 2)
    std::vector<std::uint8_t> state_;
    std::vector<Node> nodes_;
    int count_ = 0;
};

}  // namespace ornel
ORNEL_PUBLIC_END
