// Containers: flat lists, marker list, byte array, hash set.
#include "core/oxlists.h"

#include <algorithm>
#include <cstring>

#include "core/oxcore.h"
#include "host/exceptions.h"

namespace ornel {

// ---- TOXList ------------------------------------------------------------------

void TOXList::SetCount(int n) {
    if (n < 0) n = 0;
    // resize keeps the existing bytes and zero-fills the new ones. Bit 0 is set even when n equals
    // Count.
    data_.resize(std::size_t(n) * itemSize_, 0);
    count_ = n;
    MarkChanged(1);
}

int TOXList::AddItem(const void* item) {
    SetCount(count_ + 1);
    std::memcpy(BaseGetItem(count_ - 1), item, itemSize_);
    return count_ - 1;
}

void TOXList::InsertItem(int index, const void* item) {
    // An index at or past the end appends, and a negative one inserts at the front.
    if (index >= count_) {
        AddItem(item);
        return;
    }
    if (index < 0) index = 0;
    const auto* p = static_cast<const std::uint8_t*>(item);
    // Copy first: `item` may point into this list.
    std::vector<std::uint8_t> copy(p, p + itemSize_);
    // Items are stored back to back, so item index starts at byte index × ItemSize.
    data_.insert(data_.begin() + std::ptrdiff_t(index) * itemSize_, copy.begin(), copy.end());
    ++count_;
    MarkChanged(1);
}

void TOXList::Delete(int index) {
    if (index < 0 || index >= count_) return;
    auto first = data_.begin() + std::ptrdiff_t(index) * itemSize_;
    data_.erase(first, first + itemSize_);
    --count_;
    MarkChanged(1);
}

void TOXList::Clear() {
    data_.clear();
    count_ = 0;
    // Clear keeps itemSize_, so the list still holds items of the same size.
    changed_ = 0;
}

void TOXList::Assign(const TOXList& source) {
    if (&source == this) return;
    data_ = source.data_;
    count_ = source.count_;
    // The target also takes the source's item size and change flags, not just its items.
    itemSize_ = source.itemSize_;
    changed_ = source.changed_;
}

int TOXList::IndexOfItem(const void* item) const {
    for (int i = 0; i < count_; ++i)
        if (std::memcmp(BaseGetItem(i), item, itemSize_) == 0) return i;
    return -1;
}

void TOXList::BaseSetItem(int index, const void* item) {
    if (index < 0 || index >= count_) return;
    // memmove copies correctly even when item points into this same list.
    std::memmove(BaseGetItem(index), item, itemSize_);
    MarkChanged(1);
}

// ---- TOXMarkerList ------------------------------------------------------------

namespace {
std::unique_ptr<TMemoryStream> MakeData(const void* data, std::int64_t length) {
    auto s = std::make_unique<TMemoryStream>();
    // Each marker gets its own stream holding a copy of the bytes; null data with a positive
    // length leave the stream empty.
    if (length > 0 && data) s->WriteBuffer(data, length);
    s->SetPosition(0);
    return s;
}
bool LengthOk(std::int64_t length) { return length >= 0 && length <= TOXMarkerList::MaxMarkerLength; }
}  // namespace

void TOXMarkerList::Check(int i) const {
    // Used by the accessors and SetMarker; DeleteMarker skips bad indexes instead.
    if (i < 0 || i >= Count()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
}

int TOXMarkerList::AddMarker(std::uint8_t type, const void* data, std::int64_t length) {
    if (!LengthOk(length)) return -1;
    types_.push_back(type);
    data_.push_back(MakeData(data, length));
    return Count() - 1;
}

bool TOXMarkerList::InsertMarker(int index, const void* data, std::int64_t length, std::uint8_t type) {
    if (!LengthOk(length)) return false;
    // Out-of-range indexes insert at the nearest end instead of failing.
    index = std::clamp(index, 0, Count());
    types_.insert(types_.begin() + index, type);
    data_.insert(data_.begin() + index, MakeData(data, length));
    return true;
}

bool TOXMarkerList::SetMarker(int index, std::uint8_t type, const void* data, std::int64_t length) {
    // The index is checked first, so a bad index throws even with valid data; a bad length returns
    // false and leaves the marker unchanged.
    Check(index);
    if (!LengthOk(length)) return false;
    types_[index] = type;
    data_[index] = MakeData(data, length);
    return true;
}

void TOXMarkerList::DeleteMarker(int index) {
    // Unlike the accessors, an index out of range is ignored silently.
    if (index < 0 || index >= Count()) return;
    types_.erase(types_.begin() + index);
    data_.erase(data_.begin() + index);
}

int TOXMarkerList::IndexOf(std::uint8_t type) const {
    auto it = std::find(types_.begin(), types_.end(), type);
    // The first marker of that type, or −1.
    return it == types_.end() ? -1 : int(it - types_.begin());
}

std::uint8_t TOXMarkerList::MarkerType(int i) const {
    Check(i);
    return types_[i];
}

const std::uint8_t* TOXMarkerList::MarkerData(int i) const {
    Check(i);
    // An empty marker still has a valid (empty) data address.
    static const std::uint8_t kNone = 0;
    return data_[i]->GetSize() > 0 ? data_[i]->Memory() : &kNone;
}

int TOXMarkerList::MarkerLength(int i) const {
    Check(i);
    return int(data_[i]->GetSize());
}

TMemoryStream& TOXMarkerList::MarkerStream(int i) {
    Check(i);
    // The position is reset on every call, so each caller reads from the start.
    data_[i]->SetPosition(0);
    return *data_[i];
}

void TOXMarkerList::Clear() {
    types_.clear();
    data_.clear();
}

void TOXMarkerList::Assign(const TOXMarkerList& source) {
    if (&source == this) return;
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        AddMarker(source.types_[i], source.data_[i]->Memory(), source.data_[i]->GetSize());
}

void TOXMarkerList::SaveToStream(TStream& stream) const {
    // Version byte 0; LoadFromStream reads this byte but does not check it.
    stream.WriteU8(0);
    stream.WriteI32(Count());
    for (int i = 0; i < Count(); ++i) {
        stream.WriteU8(types_[i]);
        stream.WriteI32(std::int32_t(data_[i]->GetSize()));
        data_[i]->SaveToStream(stream);
    }
}

bool TOXMarkerList::LoadFromStream(TStream& stream) {
    Clear();
    std::uint8_t version = 0;
    std::int32_t count = 0;
    if (!OXReadU8(stream, version) || !OXReadI32(stream, count)) return false;
    // A negative count is refused before any marker is read.
    if (count < 0) return false;
    std::vector<std::uint8_t> buf;
    for (std::int32_t i = 0; i < count; ++i) {
        // Each marker takes at least 5 bytes: a count beyond what is left is a lie.
        std::uint8_t type = 0;
        std::int32_t len = 0;
        if (!OXReadU8(stream, type) || !OXReadI32(stream, len)) return false;
        // Checking len against Remaining keeps a large length from allocating memory the stream
        // cannot fill.
        if (!LengthOk(len) || len > stream.Remaining()) return false;
        buf.resize(std::size_t(len));
        if (len > 0 && stream.Read(buf.data(), len) != len) return false;
        // buf is reused for every marker; AddMarker copies its bytes into the marker's own stream.
        AddMarker(type, buf.data(), len);
    }
    return true;
}

// ---- TOXByteArray -------------------------------------------------------------

TOXByteArray::TOXByteArray() : data_(new std::uint8_t[BlockSize]), capacity_(BlockSize) {}

void TOXByteArray::SetSize(std::int64_t n) {
    if (n < 0) n = 0;
    // Growth reserves one spare block. Example: capacity 8192 and SetSize(10000) give capacity
    // 18192. New bytes are not zeroed.
    if (n > capacity_) {
        const std::int64_t cap = n + BlockSize;
        std::unique_ptr<std::uint8_t[]> p(new std::uint8_t[std::size_t(cap)]);
        if (size_ > 0) std::memcpy(p.get(), data_.get(), std::size_t(size_));
        data_ = std::move(p);
        capacity_ = cap;
    } else if (n < capacity_ - BlockSize) {
        const std::int64_t cap = n + BlockSize;
        std::unique_ptr<std::uint8_t[]> p(new std::uint8_t[std::size_t(cap)]);
        if (n > 0) std::memcpy(p.get(), data_.get(), std::size_t(n));
        data_ = std::move(p);
        capacity_ = cap;
    }
    size_ = n;
}

void TOXByteArray::AddByte(std::uint8_t b) {
    SetSize(size_ + 1);
    data_[std::size_t(size_ - 1)] = b;
}

void TOXByteArray::Clear() {
    // Clear drops the contents back to one empty block.
    data_.reset(new std::uint8_t[BlockSize]);
    capacity_ = BlockSize;
    size_ = 0;
}

std::int64_t TOXByteArray::AppendFromStream(TStream& stream, std::int64_t n) {
    std::int64_t total = 0;
    // Reads in 64 KiB chunks, so the array grows only as far as data actually arrive.
    constexpr std::int64_t kChunk = 1 << 16;
    while (total < n) {
        const std::int64_t want = std::min(kChunk, n - total);
        const std::int64_t start = size_;
        SetSize(start + want);
        const std::int64_t got = stream.Read(data_.get() + start, want);
        if (got < want) {
            // A short read trims the size back to the bytes received; a negative count is treated
            // as 0.
            SetSize(start + std::max<std::int64_t>(got, 0));
            total += std::max<std::int64_t>(got, 0);
            break;
        }
        total += got;
    }
    return total;
}

// ---- THash1 -------------------------------------------------------------------

THash1::THash1(int nbits) : nbits_(std::clamp(nbits, 0, 30)) {
    // nbits is clamped to 0..30, so the mask is 2^nbits − 1 and nbits 0 gives a single bucket.
    mask_ = (1u << nbits_) - 1;
    heads_.assign(std::size_t(mask_) + 1, 0);
    state_.assign(std::size_t(mask_) + 1, 0);
    nodes_.push_back({0, 0});  // index 0 means "end of chain"
}

THash1::~THash1() = default;

bool THash1::Insert(std::uint32_t key) {
    const std::uint32_t i = key & mask_;
    // State 0 is an empty bucket, state 1 keeps a single key directly in heads_, and state 2 makes
    // heads_ the index of the first chain node.
    switch (state_[i]) {
        case 0:
            heads_[i] = key;
            state_[i] = 1;
            ++count_;
            return true;
        case 1: {
            if (heads_[i] == key) return false;
            const std::uint32_t first = std::uint32_t(nodes_.size());
            // The second key in a bucket moves the stored key into a node, chained to a new node
            // for the new key. For example, with nodes_ holding only slot 0, the nodes go to
            // indexes 1 and 2.
            nodes_.push_back({heads_[i], first + 1});
            nodes_.push_back({key, 0});
            heads_[i] = first;
            state_[i] = 2;
            ++count_;
            return true;
        }
        default: {
            std::uint32_t n = heads_[i];
            // Walks to the chain's tail and returns false on a duplicate; a new key is linked
            // after the tail.
            for (;;) {
                if (nodes_[n].key == key) return false;
                if (nodes_[n].next == 0) break;
                n = nodes_[n].next;
            }
            const std::uint32_t added = std::uint32_t(nodes_.size());
            nodes_.push_back({key, 0});
            nodes_[n].next = added;
            ++count_;
            return true;
        }
    }
}

bool THash1::KeyPresent(std::uint32_t key) const {
    const std::uint32_t i = key & mask_;
    if (state_[i] == 0) return false;
    if (state_[i] == 1) return heads_[i] == key;
    // Follows the chain until index 0, which ends it.
    for (std::uint32_t n = heads_[i]; n != 0; n = nodes_[n].next)
        if (nodes_[n].key == key) return true;
    return false;
}

}  // namespace ornel
