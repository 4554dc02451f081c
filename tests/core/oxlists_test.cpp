// Flat lists, marker list, byte array and hash set.
#include "core/oxlists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core/oxcore.h"
#include "host/exceptions.h"

using namespace ornel;

TEST(OxList, InsertDeleteAndIndexes) {
    TOXIntegerList l;
    for (int v : {10, 20, 30}) l.Add(v);
    l.Insert(1, 15);
    l.Insert(99, 40);  // past the end: appended
    ASSERT_EQ(l.Count(), 5);
    EXPECT_EQ(l.Items(1), 15);
    EXPECT_EQ(l.Items(4), 40);
    // IndexOf returns the position of the value, or -1 when it is absent.
    EXPECT_EQ(l.IndexOf(30), 3);
    EXPECT_EQ(l.IndexOf(99), -1);
    l.Delete(-1);  // ignored, like an index past the end
    l.Delete(5);
    // Neither out-of-range delete changes the count.
    EXPECT_EQ(l.Count(), 5);
    l.Delete(0);
    EXPECT_EQ(l.Items(0), 15);
    l.SetItems(7, 1);  // ignored
    l.SetItems(-1, 1);
    EXPECT_EQ(l.Count(), 4);
    // Bit 0 of Changed marks an item change; the range and current-value setters add the other two
    // bits, giving 1|2|4 = 7.
    EXPECT_TRUE(l.Changed() & 1);
    l.SetRangeMax(9);
    l.SetCurrentValue(3);
    EXPECT_EQ(l.Changed(), 7);

    TOXIntegerList copy;
    // Assign copies the range settings and the current value along with the items.
    copy.Assign(l);
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy.RangeMax(), 9);
    EXPECT_EQ(copy.CurrentValue(), 3);

    l.Clear();
    // Clear resets the items, ranges, current value and Changed, but the item size stays 4 bytes.
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.ItemSize(), 4);
    EXPECT_EQ(l.RangeMin(), 0);
    EXPECT_EQ(l.RangeMax(), 0);
    EXPECT_EQ(l.RangeStep(), 0);
    EXPECT_EQ(l.CurrentValue(), 0);
    EXPECT_EQ(l.Changed(), 0);
}

TEST(OxList, DoubleAndRecordLists) {
    TOXDoubleList d;
    d.Add(1.5);
    d.Add(-2.25);
    // Items of a double list take 8 bytes each.
    EXPECT_EQ(d.ItemSize(), 8);
    EXPECT_EQ(d.IndexOf(-2.25), 1);
    struct Rec {
        int a;
        char b[6];
    };
    // Each record is copied in by value, using the size given here.
    TOXRecordList r(sizeof(Rec));
    Rec x{1, "abc"}, y{2, "xyz"};
    r.Add(&x);
    r.Insert(0, &y);
    EXPECT_EQ(static_cast<Rec*>(r.Items(0))->a, 2);
    // IndexOf matches record contents: &x is not the list's own storage, yet it finds the copy at
    // 1.
    EXPECT_EQ(r.IndexOf(&x), 1);
    // Inserting an item of the list itself copies it before the block moves.
    r.Insert(0, r.Items(1));
    EXPECT_EQ(static_cast<Rec*>(r.Items(0))->a, 1);
    // SetCount(1) keeps only the first record.
    r.SetCount(1);
    EXPECT_EQ(r.Count(), 1);
}

TEST(OxMarkerList, RoundTripAndEmptyForm) {
    TOXMarkerList l;
    TMemoryStream empty;
    l.SaveToStream(empty);
    // The stream form starts with one byte and a four-byte count, all zero for an empty list.
    EXPECT_EQ(empty.Bytes(), (std::vector<std::uint8_t>{0, 0, 0, 0, 0}));

    l.AddMarker(0xE1, "Exif", 4);
    std::vector<std::uint8_t> big(65535, 0x5A);
    l.AddMarker(0xFE, big.data(), std::int64_t(big.size()));
    // InsertMarker takes its type last, unlike AddMarker; the 65535-byte marker is accepted.
    l.InsertMarker(0, "", 0, 0xE0);
    EXPECT_EQ(l.IndexOf(0xFE), 2);
    TMemoryStream m;
    l.SaveToStream(m);
    m.SetPosition(0);
    TOXMarkerList r;
    r.AddMarker(1, "x", 1);  // cleared by the load
    ASSERT_TRUE(r.LoadFromStream(m));
    ASSERT_EQ(r.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.MarkerType(i), l.MarkerType(i));
        ASSERT_EQ(r.MarkerLength(i), l.MarkerLength(i));
        EXPECT_EQ(0, std::memcmp(r.MarkerData(i), l.MarkerData(i), l.MarkerLength(i)));
    }
    // A marker's stream starts at position 0.
    EXPECT_EQ(r.MarkerStream(1).GetPosition(), 0);
    EXPECT_THROW(r.MarkerType(3), EListError);
    EXPECT_THROW(r.MarkerType(-1), EListError);
}

TEST(OxMarkerList, RefusesMoreThan65535Bytes) {
    TOXMarkerList l;
    std::vector<std::uint8_t> big(65536, 1);
    // 65536 bytes is one over the limit: Add returns -1, Insert returns false, and nothing is
    // added.
    EXPECT_EQ(l.AddMarker(0xE2, big.data(), std::int64_t(big.size())), -1);
    EXPECT_FALSE(l.InsertMarker(0, big.data(), std::int64_t(big.size()), 0xE2));
    EXPECT_EQ(l.Count(), 0);
    l.AddMarker(0xE2, "ab", 2);
    // A refused SetMarker leaves the marker's type and data as they were.
    EXPECT_FALSE(l.SetMarker(0, 0xE3, big.data(), std::int64_t(big.size())));
    EXPECT_EQ(l.MarkerType(0), 0xE2);
    EXPECT_EQ(l.MarkerLength(0), 2);
}

TEST(OxMarkerList, HostileStreamsAreBounded) {
    struct Case {
        const char* name;
        std::int32_t count;
        std::int32_t len;
        int dataBytes;
        int expectCount;
    };
    const Case cases[] = {
        {"huge count, no data", 0x7FFFFFFF, 0, -1, 0}, {"negative count", -3, 0, -1, 0},
        {"huge length", 1, 0x7FFFFFF0, 10, 0},         {"negative length", 1, -1, 10, 0},
        {"length past the end", 1, 100, 10, 0},        {"count larger than markers", 5, 2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream m;
        // The stream holds a zero byte and the count, then, when dataBytes is not negative, one
        // marker of type E1 with the given length and dataBytes bytes of data.
        m.WriteU8(0);
        m.WriteI32(c.count);
        if (c.dataBytes >= 0) {
            m.WriteU8(0xE1);
            m.WriteI32(c.len);
            std::vector<std::uint8_t> d(c.dataBytes, 7);
            m.WriteBuffer(d.data(), c.dataBytes);
        }
        m.SetPosition(0);
        TOXMarkerList l;
        EXPECT_FALSE(l.LoadFromStream(m));
        // Every case fails to load; only the case with a count too large keeps its one marker,
        // whose 2 data bytes match its length of 2.
        EXPECT_EQ(l.Count(), c.expectCount);
    }
}

TEST(OxByteArray, GrowsInBlocksAndAppendsFromStream) {
    TOXByteArray a;
    EXPECT_EQ(a.Size(), 0);
    // An empty array already reserves 8192 bytes.
    EXPECT_EQ(a.Capacity(), 8192);
    for (int i = 0; i < 8193; ++i) a.AddByte(std::uint8_t(i));
    EXPECT_EQ(a.Size(), 8193);
    // Growth reserves a block of 8192 beyond the size needed, so 8193 bytes give a capacity of
    // 16385.
    EXPECT_EQ(a.Capacity(), 8193 + 8192);
    EXPECT_EQ(a.Data()[8192], std::uint8_t(8192));
    a.SetSize(10);  // shrinks the block, keeps the first bytes
    EXPECT_EQ(a.Capacity(), 10 + 8192);
    EXPECT_EQ(a.Data()[9], 9);

    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    m.SetPosition(0);
    // Asking for far more than the stream has costs only what it delivers.
    EXPECT_EQ(a.AppendFromStream(m, std::numeric_limits<std::int64_t>::max() / 2), 6);
    EXPECT_EQ(a.Size(), 16);
    EXPECT_EQ(a.Data()[10], 'a');
    EXPECT_LT(a.Capacity(), 1 << 20);
    a.Clear();
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(a.Capacity(), 8192);
}

TEST(OxHash, InsertCountsDistinctKeys) {
    THash1 h(13);
    // Insert returns true only for a key not yet present, and count counts distinct keys.
    EXPECT_TRUE(h.Insert(0x123456));
    EXPECT_FALSE(h.Insert(0x123456));
    EXPECT_EQ(h.count(), 1);
    // Keys that share the low 13 bits chain in one bucket.
    for (std::uint32_t k = 1; k <= 5; ++k) EXPECT_TRUE(h.Insert(0x123456 + (k << 13)));
    for (std::uint32_t k = 1; k <= 5; ++k) EXPECT_FALSE(h.Insert(0x123456 + (k << 13)));
    EXPECT_EQ(h.count(), 6);
    EXPECT_TRUE(h.KeyPresent(0x123456 + (3u << 13)));
    // KeyPresent finds keys in a chain, but a key that shares the low bits and was never inserted
    // is absent.
    EXPECT_FALSE(h.KeyPresent(0x123456 + (9u << 13)));
    EXPECT_FALSE(h.KeyPresent(7));
}
