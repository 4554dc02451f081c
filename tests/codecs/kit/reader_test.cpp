// The codec kit's bounded reader: it never passes its limit, reads large
// blocks straight through, seeks back and forth, and gives unread bytes back;
// each case runs over a plain memory stream (read in place) and over a
// derived one (which lends no memory, so the reader buffers).
#include "codecs/kit/reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "codecs/kit/bytes.h"

using namespace ornel;

namespace {
struct BufferedStream : TMemoryStream {};

class KitReader : public ::testing::TestWithParam<bool> {
protected:
    // The stream for this run: in place (the parameter) or buffered.
    TMemoryStream& Stream() {
        if (!stream_) stream_ = GetParam() ? std::make_unique<TMemoryStream>() : std::make_unique<BufferedStream>();
        return *stream_;
    }
    TMemoryStream& Counting(int n) {
        TMemoryStream& m = Stream();
        for (int i = 0; i < n; ++i) {
            const std::uint8_t b = std::uint8_t(i);
            m.WriteBuffer(&b, 1);
        }
        m.SetPosition(0);
        return m;
    }

private:
    std::unique_ptr<TMemoryStream> stream_;
};
}  // namespace

INSTANTIATE_TEST_SUITE_P(InPlaceAndBuffered, KitReader, ::testing::Bool());

TEST(KitReaderStreams, OnlyPlainMemoryLendsItsBytes) {
    TMemoryStream plain;
    BufferedStream derived;
    plain.WriteBuffer("ab", 2);
    derived.WriteBuffer("ab", 2);
    EXPECT_EQ(plain.MemoryView(), plain.Memory());
    EXPECT_EQ(derived.MemoryView(), nullptr);
    const std::uint8_t bytes[2] = {1, 2};
    kit::SpanStream span(bytes, 2);
    EXPECT_EQ(span.MemoryView(), bytes);
}

TEST_P(KitReader, StaysWithinItsLimit) {
    TMemoryStream& m = Counting(1000);
    m.SetPosition(10);
    kit::Reader r(m, 100);
    EXPECT_EQ(r.Left(), 100);
    EXPECT_TRUE(r.Need(100));
    EXPECT_FALSE(r.Need(101));
    EXPECT_EQ(r.Data()[0], 10);
    std::vector<std::uint8_t> big(500);
    EXPECT_EQ(r.Read(big.data(), 500), 100);  // short, never past the limit
    EXPECT_EQ(big[99], 109);
    EXPECT_EQ(r.Get(), -1);
    EXPECT_EQ(r.Left(), 0);
    EXPECT_FALSE(r.Skip(1));
}

TEST_P(KitReader, LargeReadsSkipsAndSeeksKeepTheOffsets) {
    // Larger than the buffer, so reads and skips cross it.
    const int n = int(kit::Reader::Capacity) * 3 + 17;
    TMemoryStream& m = Stream();
    std::vector<std::uint8_t> data(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) data[std::size_t(i)] = std::uint8_t(i * 7);
    m.WriteBuffer(data.data(), n);
    m.SetPosition(0);
    kit::Reader r(m);
    EXPECT_EQ(r.Get(), 0);
    std::vector<std::uint8_t> out(std::size_t(kit::Reader::Capacity) * 2);
    ASSERT_TRUE(r.ReadExact(out.data(), std::int64_t(out.size())));
    EXPECT_EQ(out[5], std::uint8_t(6 * 7));
    EXPECT_EQ(r.Consumed(), std::int64_t(out.size()) + 1);
    ASSERT_TRUE(r.Skip(kit::Reader::Capacity / 2));
    const std::size_t at = std::size_t(r.Consumed());  // before Get: argument order is unspecified
    EXPECT_EQ(r.Get(), int(data[at]));
    ASSERT_TRUE(r.SeekTo(3));
    EXPECT_EQ(r.Get(), int(data[3]));
    ASSERT_TRUE(r.SeekTo(n - 1));
    EXPECT_EQ(r.Get(), int(data[std::size_t(n - 1)]));
    EXPECT_EQ(r.Get(), -1);
    EXPECT_FALSE(r.SeekTo(n + 1));
}

TEST_P(KitReader, SyncGivesUnreadBytesBack) {
    TMemoryStream& m = Counting(300);
    m.SetPosition(10);
    kit::Reader r(m);
    ASSERT_TRUE(r.Need(200));  // buffered far ahead
    r.Skip(5);
    r.Sync();
    EXPECT_EQ(m.GetPosition(), 15);
    // Other code reads on; the reader seeks to where it left the stream.
    std::uint8_t two[2];
    ASSERT_EQ(m.Read(two, 2), 2);
    EXPECT_EQ(two[0], 15);
    ASSERT_TRUE(r.SeekTo(m.GetPosition() - 10));
    EXPECT_EQ(r.Get(), 17);
    EXPECT_EQ(r.Consumed(), 8);
    ASSERT_TRUE(r.SeekTo(0));
    EXPECT_EQ(r.Get(), 10);
}

TEST_P(KitReader, LinesAreBounded) {
    TMemoryStream& m = Stream();
    const std::string text = "short\n" + std::string(100, 'x') + "\nlast";
    m.WriteBuffer(text.data(), std::int64_t(text.size()));
    m.SetPosition(0);
    kit::Reader r(m);
    std::string line;
    ASSERT_TRUE(r.Line(line, 10));
    EXPECT_EQ(line, "short");
    ASSERT_TRUE(r.Line(line, 10));
    EXPECT_EQ(line, std::string(10, 'x'));  // the rest of the long line is skipped
    ASSERT_TRUE(r.Line(line, 10));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(r.Line(line, 10));
}

TEST(KitBytes, BothByteOrders) {
    std::uint8_t b[4];
    kit::StoreLE32(b, 0x01020304);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(kit::LoadLE32(b), 0x01020304u);
    EXPECT_EQ(kit::LoadBE32(b), 0x04030201u);
    kit::StoreBE16(b, 0xABCD);
    EXPECT_EQ(b[0], 0xAB);
    EXPECT_EQ(kit::LoadBE16(b), 0xABCD);
    EXPECT_EQ(kit::LoadLE16(b), 0xCDAB);
}
