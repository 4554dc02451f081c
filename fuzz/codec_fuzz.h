// The one fuzz harness of the codecs: decode the input with a format's
// descriptor (or with every built-in reader), with the pixel limit lowered to
// 2^20 so that no input costs more than a few milliseconds, then check the
// invariants every reader keeps; a decoded image is written back when the
// format has a writer, and the content test must leave the stream alone.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "codecs/kit/codec.h"
#include "core/oxcore.h"
#include "host/limits.h"
#include "host/stream.h"
#include "params/ioparams.h"

namespace ornel::fuzz {

constexpr std::int64_t FuzzMaxPixels = std::int64_t(1) << 20;
constexpr std::int64_t FuzzMaxWritePixels = std::int64_t(1) << 14;

// Runs `prepare(params)` then the format's reader over the input.
template <typename Prepare>
void DecodeWith(const TOXFormatDescriptor& format, const std::uint8_t* data, std::size_t size, Prepare prepare) {
    static const bool limited = (OXSetMaxPixels(FuzzMaxPixels), true);
    (void)limited;
    if (!format.Read) return;
    TMemoryStream in;
    if (size > 0) in.WriteBuffer(data, std::int64_t(size));
    in.SetPosition(0);
    if (format.Try) {
        std::vector<std::uint8_t> buf;
        format.Try(OXReadProbe(in, buf, format.TryPrefix));
        if (in.GetPosition() != 0) std::abort();  // detection leaves the stream where it was
    }
    TBitmap bmp;
    TIOParamsVals params;
    prepare(params);
    std::atomic<bool> abort{false};
    TProgressRec rec;
    rec.Aborting = &abort;
    TOXReadRequest request;
    request.Index = kit::ImageIndexField(params, format.FileType);
    format.Read(in, bmp, params, rec, request);
    // The abort flag never comes without a reason.
    if (abort && rec.AbortReason.empty()) std::abort();
    // A decoded image is in one of the two delivered formats.
    if (!bmp.Empty() && bmp.PixelFormat() != pf24bit && bmp.PixelFormat() != pf1bit) std::abort();
    // The writer runs on small images only: quantising a megapixel for a
    // palette format would make every large input cost milliseconds.
    if (!abort && !bmp.Empty() && format.Write && std::int64_t(bmp.Width()) * bmp.Height() <= FuzzMaxWritePixels) {
        TMemoryStream out;
        std::atomic<bool> wabort{false};
        TProgressRec wrec;
        wrec.Aborting = &wabort;
        format.Write(out, bmp, params, wrec);
        if (wabort && wrec.AbortReason.empty()) std::abort();
    }
}

inline int DecodeAs(TIOFileType type, const std::uint8_t* data, std::size_t size) {
    if (const TOXFormatDescriptor* f = OXFormatDescriptorOf(type)) DecodeWith(*f, data, size, [](TIOParamsVals&) {});
    return 0;
}

}  // namespace ornel::fuzz
