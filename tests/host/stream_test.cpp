// Host streams and the string list's stream form.
#include "host/stream.h"

#include <gtest/gtest.h>

#include "host/exceptions.h"
#include "host/strings.h"

using namespace ornel;

// Only position and size are kept, and size is the furthest position reached: writing 10 gives
// size 10, seeking to 3 and writing 2 leaves size 10 at position 5, seeking 20 more makes 25, and
// reading 4 there returns 4 and grows it to 29.
TEST(NulStream, CountsWithoutStoring) {
    TNulStream s;
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.Write(nullptr, 10), 10);
    s.Seek(3, soBeginning);
    s.Write(nullptr, 2);
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(s.GetPosition(), 5);
    s.Seek(20, soCurrent);
    EXPECT_EQ(s.GetSize(), 25);
    EXPECT_EQ(s.Seek(0, soEnd), 25);
    char buf[4];
    EXPECT_EQ(s.Read(buf, 4), 4);
    EXPECT_EQ(s.GetSize(), 29);
}

TEST(MemoryStream, ReadWriteSeek) {
    TMemoryStream m;
    // Four bytes plus eight make 12, and a first byte of 4 shows the integer is stored low byte
    // first.
    m.WriteI32(0x01020304);
    m.WriteF64(2.5);
    EXPECT_EQ(m.GetSize(), 12);
    EXPECT_EQ(m.Bytes()[0], 4);
    m.SetPosition(10);
    char b[8];
    // Read returns a short count (2 of 8 at position 10), whereas ReadBuffer insists on the full
    // count and throws.
    EXPECT_EQ(m.Read(b, 8), 2);
    EXPECT_EQ(m.Remaining(), 0);
    m.SetPosition(0);
    m.ReadBuffer(b, 8);
    EXPECT_THROW(m.ReadBuffer(b, 8), EReadError);  // only 4 bytes left
}

TEST(FileStream, OpenErrorsAndRoundTrip) {
    EXPECT_THROW(TFileStream("/nonexistent/dir/x", fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream("/nonexistent/dir/x", fmCreate), EFCreateError);
    // Opening a directory for reading fails just as a missing path does.
    EXPECT_THROW(TFileStream("/", fmOpenRead), EFOpenError);
    const std::string name = testing::TempDir() + "/ox_stream.bin";
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer("hello world", 11);
        // Cuts the 11 written bytes down to 5, which is all the later read gets back.
        f.SetSize(5);
        EXPECT_EQ(f.GetSize(), 5);
    }
    TFileStream f(name, fmOpenRead);
    char b[16] = {};
    EXPECT_EQ(f.Read(b, 16), 5);
    EXPECT_STREQ(b, "hello");
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
    std::remove(name.c_str());
}

TEST(StringList, StreamFormIsCrLf) {
    TStringList l;
    l.Add("first");
    l.Add("");
    l.Add("third");
    TMemoryStream m;
    l.SaveToStream(m);
    EXPECT_EQ(std::string(m.Bytes().begin(), m.Bytes().end()), "first\r\n\r\nthird\r\n");
    m.SetPosition(0);
    TStringList r;
    r.LoadFromStream(m);
    EXPECT_EQ(r, l);
    // LF, CR and CRLF each end a line here, giving four lines, so index 4 is past the end.
    r.SetText("a\nb\rc\r\nd");
    EXPECT_EQ(r.Count(), 4);
    EXPECT_EQ(r[3], "d");
    EXPECT_THROW(r.Delete(4), EListError);
    EXPECT_THROW(r.Insert(-1, "x"), EListError);
}
