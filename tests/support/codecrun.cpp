// Codec runs for the tests.
#include "support/codecrun.h"

#include <gtest/gtest.h>

#include "codecs/kit/codec.h"
#include "io/ornelio.h"

namespace ornel::test {

// Looks up the format's descriptor and fails with "no reader" when it has none. It copies the
// bytes into a memory stream and runs the reader with a progress record whose abort flag is local.
// The reason and warnings are copied from that record whether or not the read aborted.
CodecResult ReadBytes(TIOFileType type, const std::vector<std::uint8_t>& data, TBitmap& bitmap, TIOParamsVals& params,
                      bool preview) {
    const TOXFormatDescriptor* f = OXFormatDescriptorOf(type);
    CodecResult r;
    if (!f || !f->Read) {
        r.reason = "no reader";
        return r;
    }
    TMemoryStream m;
    // An empty input leaves the stream empty, so the reader sees zero bytes.
    if (!data.empty()) m.WriteBuffer(data.data(), std::int64_t(data.size()));
    // The write leaves the position after the data, and the reader has to start at byte 0.
    m.SetPosition(0);
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    TOXReadRequest request;
    request.Preview = preview;
    // The image asked for comes from the record's index field, as the I/O component takes it.
    request.Index = kit::ImageIndexField(params, type);
    f->Read(m, bitmap, params, rec, request);
    // Success means only that the reader never raised the abort flag; whether the bitmap was
    // filled is not checked.
    r.ok = !abort;
    r.reason = rec.AbortReason;
    r.warnings = rec.Warnings;
    return r;
}

// With no descriptor or no writer nothing is written: an empty vector comes back and the result
// says "no writer". Otherwise the stream's bytes are returned even after an abort.
std::vector<std::uint8_t> WriteBytes(TIOFileType type, TBitmap& bitmap, TIOParamsVals& params, CodecResult* result) {
    const TOXFormatDescriptor* f = OXFormatDescriptorOf(type);
    TMemoryStream m;
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    if (f && f->Write) f->Write(m, bitmap, params, rec);
    if (result) {
        result->ok = f && f->Write && !abort;
        result->reason = f && f->Write ? rec.AbortReason : "no writer";
        result->warnings = rec.Warnings;
    }
    return m.Bytes();
}

// A failed load adds a non-fatal expectation failure with the abort reason, and the bitmap is
// still returned.
TBitmap LoadOurs(const std::string& name, TIOFileType type) {
    TBitmap b;
    TOrnelIO io;
    io.SetAttachedBitmap(&b);
    io.LoadFromFileFormat(name, type);
    EXPECT_FALSE(io.Aborting) << name << ": " << io.AbortReason();
    return b;
}

}  // namespace ornel::test
