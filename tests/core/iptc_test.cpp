// IPTC record list: item operations, the APP13 standard buffer in both
// directions (plain and resource-block buffers), and the stream form.
#include "core/iptc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "host/exceptions.h"
#include "host/stream.h"

using namespace ornel;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the left operand by value, so chains such as a + b + c build a new vector without changing
// any operand.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Writes the most significant byte first: 10 gives 00 00 00 0A.
Bytes BE32(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// One dataset in its short form: 1C record dataset length(2) data.
Bytes Dataset(int record, int dataset, const std::string& data) {
    // The length goes big-endian into two bytes: "abcde" in record 2, dataset 5 gives 1C 02 05 00
    // 05 followed by the five letters.
    return Bytes{0x1C, std::uint8_t(record), std::uint8_t(dataset), std::uint8_t(data.size() >> 8),
                 std::uint8_t(data.size())} +
           Text(data);
}

// An 8BIM resource with a Pascal-string name padded to even length and data
// padded to even length.
Bytes Resource(std::uint16_t id, const std::string& name, const Bytes& data) {
    // Example: name "ab" is its length byte plus two letters, three bytes, so one zero follows; an
    // empty name is the length byte plus one pad. The size field counts the unpadded data, and the
    // data pad byte comes after it.
    Bytes r = Text("8BIM") + Bytes{std::uint8_t(id >> 8), std::uint8_t(id)};
    r.push_back(std::uint8_t(name.size()));
    r = r + Text(name);
    if ((1 + name.size()) % 2) r.push_back(0);
    r = r + BE32(std::uint32_t(data.size())) + data;
    if (data.size() % 2) r.push_back(0);
    return r;
}

// Fourteen bytes: the 13-character signature and its terminating zero.
Bytes PhotoshopHeader() { return Text("Photoshop 3.0") + Bytes{0}; }

// Comparable with == so EXPECT_EQ can compare whole item vectors; PrintTo shows only the data
// size, which keeps failures with 40000-byte items readable.
struct ItemView {
    int record, dataset;
    std::string data;
    friend bool operator==(const ItemView&, const ItemView&) = default;
    friend void PrintTo(const ItemView& v, std::ostream* os) {
        *os << "(" << v.record << ", " << v.dataset << ", " << v.data.size() << " bytes)";
    }
};

// Reads each item through the list's indexed getters in list order, so tests compare contents
// rather than list objects.
std::vector<ItemView> Items(const TOXIPTCInfoList& l) {
    std::vector<ItemView> v;
    for (int i = 0; i < l.Count(); ++i) v.push_back({l.GetRecordNumber(i), l.GetDataSet(i), l.GetStrings(i)});
    return v;
}

// Uses a fresh list on each call, so the result holds only what this one load produced.
std::vector<ItemView> LoadStandard(const Bytes& b) {
    TOXIPTCInfoList l;
    l.LoadFromStandardBuffer(b.data(), b.size());
    return Items(l);
}

}  // namespace

TEST(IptcList, ItemOperationsAndIndexErrors) {
    TOXIPTCInfoList l;
    // A new list starts with the user-changed flag clear, and the adds below set it.
    EXPECT_FALSE(l.GetUserChanged());
    l.AddStringItem(2, 5, "title");
    const std::uint8_t raw[] = {0, 1, 2};
    // AddBufferItem returns the index of the new item: 1, since "title" already sits at 0.
    EXPECT_EQ(l.AddBufferItem(2, 25, raw, 3), 1);
    EXPECT_TRUE(l.GetUserChanged());

    l.InsertStringItem(0, 2, 120, "caption");
    // The buffer item is built with an explicit length of 3 because a plain literal would end at
    // its first zero byte.
    EXPECT_EQ(Items(l),
              (std::vector<ItemView>{{2, 120, "caption"}, {2, 5, "title"}, {2, 25, std::string("\0\1\2", 3)}}));
    EXPECT_EQ(l.IndexOf(2, 25), 2);
    EXPECT_EQ(l.IndexOf(2, 26), -1);

    // Both -1 and 3 (equal to Count) lie outside the list: the getters and SetStrings throw
    // EListError, while DeleteItem returns without change, as the count check below confirms.
    for (int bad : {-1, 3}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(l.GetRecordNumber(bad), EListError);
        EXPECT_THROW(l.GetDataSet(bad), EListError);
        EXPECT_THROW(l.GetStrings(bad), EListError);
        EXPECT_THROW(l.SetStrings(bad, "x"), EListError);
        l.DeleteItem(bad);  // ignored
    }
    // With three items, position 4 is refused as is -1, and neither refused insert adds an item.
    EXPECT_THROW(l.InsertStringItem(4, 2, 1, "x"), EListError);
    EXPECT_THROW(l.InsertStringItem(-1, 2, 1, "x"), EListError);
    EXPECT_EQ(l.Count(), 3);

    l.SetStrings(1, "longer title");
    l.SetDataSet(1, 6);
    // Deleting index 0 shifts the edited item from index 1 to 0.
    l.DeleteItem(0);
    EXPECT_EQ(Items(l), (std::vector<ItemView>{{2, 6, "longer title"}, {2, 25, std::string("\0\1\2", 3)}}));

    TOXIPTCInfoList copy;
    // Assign copies the user-changed flag along with the items.
    copy.Assign(l);
    EXPECT_TRUE(copy == l);
    EXPECT_TRUE(copy.GetUserChanged());

    // Loading from a buffer clears the flag even though the items are the same, and Clear sets it
    // again.
    const Bytes buf = l.SaveToStandardBuffer();
    l.LoadFromStandardBuffer(buf.data(), buf.size());
    EXPECT_FALSE(l.GetUserChanged());
    l.Clear();
    EXPECT_TRUE(l.GetUserChanged());
    EXPECT_EQ(l.Count(), 0);
}

TEST(IptcList, StandardBufferLayout) {
    // The prefix of each saved buffer is the signature, resource tag, id 04 04 and an empty padded
    // name: 22 bytes, followed by the four-byte size at offset 22, so datasets start at 26.
    const Bytes header = PhotoshopHeader() + Text("8BIM") + Bytes{0x04, 0x04, 0x00, 0x00};

    TOXIPTCInfoList empty;
    // An empty list still writes the whole resource, with size 0.
    EXPECT_EQ(empty.SaveToStandardBuffer(), header + BE32(0));

    TOXIPTCInfoList one;
    one.AddStringItem(2, 0, "\x00\x02");  // the record version is never written
    one.AddStringItem(2, 5, "abcde");
    // Size 10 is the five-byte dataset header plus "abcde"; the record 2, dataset 0 item adds
    // nothing.
    EXPECT_EQ(one.SaveToStandardBuffer(), header + BE32(10) + Dataset(2, 5, "abcde"));

    // 40000 bytes need the extended length; 26 + 9 + 40000 is odd, so one pad byte follows.
    TOXIPTCInfoList big;
    // Record 0x102 is written as 02 and dataset 0x1FF as FF.
    big.AddStringItem(0x102, 0x1FF, std::string(40000, 'x'));  // only the low bytes of the numbers are written
    const Bytes b = big.SaveToStandardBuffer();
    ASSERT_EQ(b.size(), 26u + 9 + 40000 + 1);
    // 80 04 announces four length bytes, and 00 00 9C 40 is 40000; the size field 40009 counts the
    // nine-byte header and the data but not the pad.
    const Bytes bigHead = BE32(40009) + Bytes{0x1C, 0x02, 0xFF, 0x80, 0x04, 0x00, 0x00, 0x9C, 0x40};
    // Bytes 22 to 34 are the size field followed by the nine-byte extended header.
    EXPECT_EQ(Bytes(b.begin() + 22, b.begin() + 35), bigHead);
    EXPECT_EQ(b.back(), 0);

    // Both forms read back, and the pad byte is not taken for a dataset.
    TOXIPTCInfoList mixed;
    mixed.AddStringItem(2, 5, "abc");
    // An empty dataset in record 1 between the others must also survive the round trip.
    mixed.AddStringItem(1, 90, "");
    // At 0x8000 bytes the length has its high bit set, and a leading 0x80 length byte marks the
    // extended form (as bigHead shows), so this item is written extended while "abc" is written
    // short.
    mixed.AddStringItem(2, 116, std::string(0x8000, 'y'));
    const Bytes m = mixed.SaveToStandardBuffer();
    EXPECT_EQ(LoadStandard(m), Items(mixed));

    // An empty dataset at the very end of the buffer is kept.
    TOXIPTCInfoList tail;
    tail.AddStringItem(2, 5, "abcd");
    tail.AddStringItem(2, 120, "");
    // The saved size is 5 + 4 + 5 = 14, which is even, so no pad follows and the empty dataset's
    // header ends exactly at the buffer end.
    EXPECT_EQ(LoadStandard(tail.SaveToStandardBuffer()), Items(tail));
}

TEST(IptcList, PlainBuffersScanFromTheFirstTagMarker) {
    // Without the Photoshop signature the loader treats the buffer as bare datasets.
    const Bytes two = Dataset(2, 5, "name") + Dataset(2, 25, "key");
    const std::vector<ItemView> both{{2, 5, "name"}, {2, 25, "key"}};
    struct Case {
        const char* what;
        Bytes buffer;
        std::vector<ItemView> expected;
    } cases[] = {
        {"leading junk is skipped", Bytes{0, 1, 2} + two, both},
        {"trailing bytes that are not 0x1C end the scan", two + Text("\xFF\xD9 tail"), both},
        {"data passing the end drop that dataset", two + Bytes{0x1C, 2, 80, 0, 9, 'a', 'b'}, both},
        {"a dataset header at the very end is ignored", two + Bytes{0x1C, 2, 80, 0}, both},
        {"extended length of 2^32-1 stops", two + Bytes{0x1C, 2, 80, 0x80, 0x04} + BE32(0xFFFFFFFF) + Text("abc"),
         both},
        {"extended length cut short", two + Bytes{0x1C, 2, 80, 0x80, 0x04, 0, 0}, both},
        {"extended length that fits", Bytes{0x1C, 2, 80, 0x80, 0x04} + BE32(3) + Text("abc"), {{2, 80, "abc"}}},
        {"no marker at all", Text("nothing here"), {}},
        {"empty buffer", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case compares the full item list, so a dataset that is dropped or decoded in excess
        // fails the test.
        EXPECT_EQ(LoadStandard(c.buffer), c.expected);
    }
    TOXIPTCInfoList l;
    // A null pointer with a nonzero size loads nothing.
    l.LoadFromStandardBuffer(nullptr, 10);
    EXPECT_EQ(l.Count(), 0);
}

TEST(IptcList, PhotoshopBuffersReadOnlyTheIptcResource) {
    const Bytes iptc = Dataset(2, 5, "name") + Dataset(2, 120, "caption here");

    // A size field of 0x1C: scanning for the first 0x1C would start inside it.
    const Bytes sized = Dataset(2, 5, std::string(0x1C - 5, 'n'));
    // 5 header bytes plus 23 data bytes make 0x1C, so the resource size field ends in a 0x1C byte
    // that comes before the real dataset.
    ASSERT_EQ(sized.size(), 0x1Cu);
    EXPECT_EQ(LoadStandard(PhotoshopHeader() + Resource(0x0404, "", sized)),
              (std::vector<ItemView>{{2, 5, std::string(0x1C - 5, 'n')}}));

    // Other resources come first: an odd name, odd data holding 0x1C bytes.
    const Bytes decoy = Bytes{0x1C, 0x1C} + Dataset(9, 9, "not iptc");  // 15 bytes: padded
    // The decoy resource has a name taking four bytes (length, "ab", pad) and 15 data bytes padded
    // to 16; only walking each resource by its sizes lands on the 0x0404 resource.
    const Bytes withOthers = PhotoshopHeader() + Resource(0x03ED, "ab", decoy) + Resource(0x0404, "", iptc) +
                             Resource(0x0404, "", Dataset(7, 7, "second"));
    // Only the first 0x0404 resource is read: the dataset in the second one never appears.
    EXPECT_EQ(LoadStandard(withOthers), (std::vector<ItemView>{{2, 5, "name"}, {2, 120, "caption here"}}));

    struct Case {
        const char* what;
        Bytes buffer;
        size_t expected;
    } cases[] = {
        {"no IPTC resource", PhotoshopHeader() + Resource(0x03ED, "", decoy), 0},
        {"not a resource after the header", PhotoshopHeader() + Text("junk") + iptc, 0},
        {"resource size passes the end",
         PhotoshopHeader() + Text("8BIM") + Bytes{3, 0xED, 0, 0} + BE32(1000) + Resource(0x0404, "", iptc), 0},
        {"IPTC size overstates the buffer: datasets that fit are kept",
         PhotoshopHeader() + Text("8BIM") + Bytes{4, 4, 0, 0} + BE32(0x7FFFFFF0) + iptc, 2},
        {"header only", PhotoshopHeader(), 0},
        {"signature without its zero byte", Text("Photoshop 3.0"), 0},
        {"name length passes the end", PhotoshopHeader() + Text("8BIM") + Bytes{4, 4, 200, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    // Only item counts are checked: a resource whose size passes the end stops the walk, so even
    // the valid IPTC resource after it yields nothing, while an overstated IPTC size still keeps
    // the two complete datasets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadStandard(c.buffer).size(), c.expected);
    }
}

TEST(IptcList, StreamFormRoundTripAndLayout) {
    TOXIPTCInfoList l;
    l.AddStringItem(2, 5, "ab");
    l.AddStringItem(1, 90, "");
    TMemoryStream s;
    l.SaveToStream(s);
    // Every field is a little-endian 32-bit value: version 0, the count, then for each item its
    // record, dataset and data length, followed by the raw bytes with no padding.
    const Bytes expected = {0, 0, 0, 0, 2,  0, 0, 0,                        // version, count
                            2, 0, 0, 0, 5,  0, 0, 0, 2, 0, 0, 0, 'a', 'b',  // item 0
                            1, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 0};           // item 1
    EXPECT_EQ(s.Bytes(), expected);

    TOXIPTCInfoList back;
    s.SetPosition(0);
    EXPECT_TRUE(back.LoadFromStream(s));
    EXPECT_TRUE(back == l);
    // Unlike a load from a standard buffer, a stream load leaves the user-changed flag set.
    EXPECT_TRUE(back.GetUserChanged());
}

TEST(IptcList, HostileStreamFormsAreBounded) {
    // Produces the little-endian bytes of the two's-complement value, so -5 becomes FB FF FF FF.
    auto le = [](std::int32_t v) {
        const auto u = std::uint32_t(v);
        return Bytes{std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16), std::uint8_t(u >> 24)};
    };
    // One well-formed item: record 2, dataset 5, and the two bytes "ok".
    const Bytes item = le(2) + le(5) + le(2) + Text("ok");
    struct Case {
        const char* what;
        Bytes stream;
        bool ok;
        std::vector<ItemView> items;
    } cases[] = {
        {"huge count, one item", le(0) + le(0x7FFFFFFF) + item, false, {{2, 5, "ok"}}},
        {"negative count", le(0) + le(-5) + item, true, {}},
        {"huge item length",
         le(0) + le(2) + item + le(2) + le(6) + le(0x7FFFFFF0) + Text("abc"),
         false,
         {{2, 5, "ok"}}},
        {"negative item length gives empty data", le(0) + le(1) + le(2) + le(6) + le(-100), true, {{2, 6, ""}}},
        {"cut inside an item header", le(0) + le(1) + le(2) + le(6), false, {}},
        {"cut inside the count", le(0) + Bytes{1, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream s;
        s.WriteBuffer(c.stream.data(), std::int64_t(c.stream.size()));
        s.SetPosition(0);
        TOXIPTCInfoList l;
        // This preloaded item must be gone after every load, whether it succeeds or fails, as the
        // expected lists show.
        l.AddStringItem(9, 9, "old");
        // The result is false whenever the stream ends early; items read before that point stay. A
        // negative count gives an empty list and success, and a negative length gives empty data.
        EXPECT_EQ(l.LoadFromStream(s), c.ok);
        EXPECT_EQ(Items(l), c.items);
    }
}
