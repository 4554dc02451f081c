// The zlib stream classes: round trips at every level, what each stream
// refuses, seeking in the decompressing stream, the compression rate.
#include "codecs/zlibstreams.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "host/exceptions.h"

using namespace ornel;

namespace {
// Repeats a 9-character pattern and shifts each character up by 0, 1 or 2 every 5000 positions.
// For example, i=5000 gives 'b' where i=0 gave 'a', so the text compresses well and varies along
// its length.
std::string Sample(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += char("abcabcabd"[i % 9] + (i / 5000) % 3);
    return s;
}
}  // namespace

TEST(ZlibStreams, RoundTripsAtEveryLevel) {
    // At 300,000 bytes, each direction passes through its internal buffer several times.
    const std::string text = Sample(300000);  // several buffers each way
    for (TCompressionLevel level : {TCompressionLevel::clNone, TCompressionLevel::clFastest,
                                    TCompressionLevel::clDefault, TCompressionLevel::clMax}) {
        SCOPED_TRACE(int(level));
        TMemoryStream packed;
        // The 4 bytes are skipped below, so the compressed data must begin at the target's
        // position when the compressor was created.
        packed.WriteBuffer("head", 4);  // the compressed data start after other data
        int progress = 0;
        double rate = 0;
        {
            TCompressionStream c(level, packed);
            c.OnProgress = [&](TCustomZlibStream&) { ++progress; };
            // Before any input the rate is 0.
            EXPECT_EQ(c.GetCompressionRate(), 0);
            c.WriteBuffer(text.data(), 100000);
            c.WriteBuffer(text.data() + 100000, std::int64_t(text.size()) - 100000);
            // The only seek the compressor accepts is a query of the current position, which
            // counts uncompressed bytes written.
            EXPECT_EQ(c.Seek(0, soCurrent), std::int64_t(text.size()));
            EXPECT_THROW(c.Seek(10, soBeginning), EAbort);
            char x;
            EXPECT_THROW(c.Read(&x, 1), EAbort);
            // The rate is read before the end of the block. Leaving the block destroys the stream
            // and writes the remaining compressed data, so packed is complete only after the
            // block.
            rate = c.GetCompressionRate();
        }
        // clNone only stores the data, so no rate is required of it.
        if (level != TCompressionLevel::clNone) EXPECT_GT(rate, 50);
        EXPECT_GT(progress, 0);
        // It is plain zlib data: zlib itself inflates it.
        const auto& bytes = packed.Bytes();
        std::string plain(text.size(), '\0');
        uLongf n = uLongf(plain.size());
        // plain is exactly the text size, so Z_OK also shows the data inflate to no more than
        // that.
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &n, bytes.data() + 4, uLong(bytes.size() - 4)),
                  Z_OK);
        EXPECT_EQ(plain, text);
        // And the decompressing stream reads it back.
        TMemoryStream source;
        source.WriteBuffer(bytes.data() + 4, std::int64_t(bytes.size() - 4));
        source.SetPosition(0);
        TDecompressionStream d(source);
        // The buffer is 10 bytes too large, and the Read must stop at the end of the data and
        // report the true count.
        std::string back(text.size() + 10, '\0');
        EXPECT_EQ(d.Read(back.data(), std::int64_t(back.size())), std::int64_t(text.size()));
        back.resize(text.size());
        EXPECT_EQ(back, text);
    }
}

TEST(ZlibStreams, DecompressionSeeksForwardAndToTheStart) {
    const std::string text = Sample(50000);
    TMemoryStream packed;
    {
        TCompressionStream c(TCompressionLevel::clDefault, packed);
        c.WriteBuffer(text.data(), std::int64_t(text.size()));
    }
    packed.SetPosition(0);
    TDecompressionStream d(packed);
    char buf[16];
    // A forward seek inflates and discards up to the target.
    EXPECT_EQ(d.Seek(20000, soBeginning), 20000);
    ASSERT_EQ(d.Read(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), text.substr(20000, 5));
    EXPECT_EQ(d.Seek(100, soCurrent), 20105);
    ASSERT_EQ(d.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), text.substr(20105, 3));
    // A seek back to any point except the start throws, and so does a seek from the end.
    EXPECT_THROW(d.Seek(10, soBeginning), EAbort);  // backwards, not to the start
    EXPECT_THROW(d.Seek(0, soEnd), EAbort);
    // A seek to the start restarts inflation from the start of the source.
    EXPECT_EQ(d.Seek(0, soBeginning), 0);
    ASSERT_EQ(d.Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), text.substr(0, 4));
    EXPECT_THROW(d.Write(buf, 1), EAbort);
}

TEST(ZlibStreams, DamagedAndShortSources) {
    const std::string text = Sample(20000);
    TMemoryStream packed;
    {
        TCompressionStream c(TCompressionLevel::clDefault, packed);
        c.WriteBuffer(text.data(), std::int64_t(text.size()));
    }
    std::vector<std::uint8_t> bytes = packed.Bytes();
    // A short source gives what was inflated so far.
    TMemoryStream cut;
    cut.WriteBuffer(bytes.data(), std::int64_t(bytes.size() / 2));
    cut.SetPosition(0);
    TDecompressionStream d(cut);
    std::string back(text.size(), '\0');
    // A source cut in half gives a short count without throwing, and the bytes before the cut are
    // correct.
    const std::int64_t got = d.Read(back.data(), std::int64_t(back.size()));
    EXPECT_LT(got, std::int64_t(text.size()));
    EXPECT_EQ(back.substr(0, std::size_t(got)), text.substr(0, std::size_t(got)));
    // A damaged header raises EAbort.
    bytes[0] = 0x00;
    TMemoryStream bad;
    bad.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
    bad.SetPosition(0);
    TDecompressionStream e(bad);
    EXPECT_THROW(e.Read(back.data(), 10), EAbort);
}
