// Portable maps: header tokenizer, the six readers, the writer.
//
// Header tokens are runs of letters and digits separated by anything else;
// "#" starts a comment that runs to the end of the line. One delimiter
// follows the last header token, then the samples: ASCII for P1–P3, binary
// for P4–P6, rows top to bottom. Maximum values above 255 mean two-byte
// big-endian samples; every sample is scaled to 8 bits by round(v·255/max)
// and samples above the maximum are clamped to it.
#include "codecs/pxmfilt.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/kit/codec.h"
#include "codecs/kit/reader.h"
#include "core/oxscreen.h"
#include "host/limits.h"

namespace ornel {

extern const TOXFormatDescriptor PXMFormat;

namespace {

// Header limits: a comment keeps at most this many characters (the rest is
// skipped, never stored), at most this many comments are kept, and the
// header may not run longer than HeaderMax bytes in all.
constexpr std::size_t CommentMax = 4096;
constexpr int CommentsMax = 1024;
constexpr std::int64_t HeaderMax = std::int64_t(64) << 20;

struct Token {
    std::string text;
    bool comment = false;
    bool end = false;
    bool negative = false;  // a "-" stood right before the number
    bool tooLong = false;   // the header passed HeaderMax
};

// Reads a comment after its "#": the rest of the line up to CR or LF, trimmed.
void ReadComment(kit::Reader& r, Token& t) {
    int c;
    while ((c = r.Get()) >= 0 && c != '\r' && c != '\n')
        if (t.text.size() < CommentMax) t.text += char(c);
    const auto b = t.text.find_first_not_of(" \t");
    const auto e = t.text.find_last_not_of(" \t");
    t.text = b == std::string::npos ? std::string() : t.text.substr(b, e - b + 1);
    t.comment = true;
}

// The next header token. A comment may follow a token directly ("8#size"):
// it is then returned as the next token, and the line end after it is the
// delimiter that ends the token before it.
Token NextToken(kit::Reader& r, Token* pendingComment = nullptr) {
    Token t;
    if (pendingComment && pendingComment->comment) {
        t = std::move(*pendingComment);
        *pendingComment = Token{};
        return t;
    }
    int c, prev = -1;
    do {
        if (r.Consumed() > HeaderMax) {
            t.end = t.tooLong = true;
            return t;
        }
        prev = c = r.Get();
        if (c < 0) {
            t.end = true;
            return t;
        }
        if (c == '-' && std::isdigit(r.Peek()))
            t.negative = true;
        else if (!std::isalnum(c))
            t.negative = false;
    } while (!std::isalnum(c) && c != '#');
    (void)prev;
    if (c == '#') {
        t.negative = false;
        ReadComment(r, t);
        return t;
    }
    // The character after the token is consumed with it, unless it opens a comment.
    while (c >= 0 && std::isalnum(c)) {
        t.text += char(c);
        if (t.text.size() > 64) break;
        c = r.Get();
    }
    if (c == '#' && pendingComment) ReadComment(r, *pendingComment);
    return t;
}

// Tokens of the header, with comments that follow a token directly kept in order.
class HeaderTokens {
public:
    explicit HeaderTokens(kit::Reader& r) : r_(r) {}
    Token Next() { return NextToken(r_, &pending_); }
    // The next non-comment token; comments go to `comments` when given.
    Token Value(TStringList* comments) {
        for (;;) {
            Token t = Next();
            if (!t.comment) return t;
            if (comments && comments->Count() < CommentsMax) comments->Add(t.text);
        }
    }
    // A comment that directly followed the last header token.
    void FlushComment(TStringList* comments) {
        if (pending_.comment && comments && comments->Count() < CommentsMax) comments->Add(pending_.text);
        pending_ = Token{};
    }

private:
    kit::Reader& r_;
    Token pending_;
};

// A decimal number of at most 9 digits, or −1.
std::int64_t Number(const std::string& s) {
    if (s.empty() || s.size() > 9) return -1;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Reads the next ASCII number of the sample data (comments allowed); −1 at
// the end, −2 for a negative number.
std::int64_t NextSample(kit::Reader& r) {
    for (;;) {
        Token t = NextToken(r);
        if (t.end) return -1;
        if (t.comment) continue;
        if (t.negative) return -2;
        return Number(t.text);
    }
}

struct Scaler {
    std::int64_t max;
    std::uint8_t operator()(std::int64_t v) const {
        if (v < 0) v = 0;
        if (v > max) v = max;
        if (max == 255) return std::uint8_t(v);
        return std::uint8_t((v * 255 + max / 2) / max);
    }
};

}  // namespace

void PXMReadStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, bool preview, TProgressRec& progress) {
    kit::Reader r(stream);
    HeaderTokens tokens(r);
    params.PXM_Comments.Clear();
    const Token magic = tokens.Value(&params.PXM_Comments);
    const std::string m = magic.text;
    if (m.size() != 2 || m[0] != 'P' || m[1] < '1' || m[1] > '6') {
        OXAbort(progress, "not a portable bitmap, greymap or pixmap (no P1 to P6 signature)");
        return;
    }
    const int kind = m[1] - '0';
    const Token tw = tokens.Value(&params.PXM_Comments);
    const Token th = tokens.Value(&params.PXM_Comments);
    const Token tm = (kind != 1 && kind != 4) ? tokens.Value(&params.PXM_Comments) : Token{"1"};
    tokens.FlushComment(&params.PXM_Comments);
    if (tw.tooLong || th.tooLong || tm.tooLong) {
        OXAbort(progress, "the portable-map header is longer than " + std::to_string(HeaderMax) + " bytes");
        return;
    }
    if (tw.end || th.end || tm.end) {
        OXAbort(progress, "the portable-map header is truncated");
        return;
    }
    if (tw.negative || th.negative || tm.negative) {
        OXAbort(progress, "the portable-map header holds a negative number");
        return;
    }
    const std::int64_t w = Number(tw.text);
    const std::int64_t h = Number(th.text);
    const std::int64_t max = Number(tm.text);
    if (w <= 0 || h <= 0) {
        OXAbort(progress, "the header has no valid width and height");
        return;
    }
    if (max < 1 || max > 65535) {
        OXAbort(progress, "the maximum sample value must be 1 to 65535");
        return;
    }
    const bool bw = kind == 1 || kind == 4;
    const int samples = (kind == 3 || kind == 6) ? 3 : 1;
    const int wide = max > 255 ? 2 : 1;
    if (!kit::CheckImageSize(progress, "portable-map", w, h, bw ? 1 : 24)) return;
    params.ColorMap.clear();
    params.Width = int(w);
    params.Height = int(h);
    params.DpiX = gSystemDPIX;
    params.DpiY = gSystemDPIY;
    params.BitsPerSample = bw ? 1 : 8;
    params.SamplesPerPixel = samples;
    if (preview) return;

    // Every sample takes at least one byte: a file too short for its size
    // is refused before anything is allocated.
    const std::int64_t rowBytes = kind == 4 ? (w + 7) / 8 : w * samples * (kind >= 5 ? wide : 1);
    const std::int64_t need = rowBytes * h;
    const std::int64_t have = r.Left();
    if (have < (kind <= 3 ? std::min<std::int64_t>(need, 1) : need)) {
        OXAbort(progress, "the file ends before the pixel data (" + std::to_string(need) + " bytes needed, " +
                              std::to_string(have) + " present)");
        return;
    }
    if (kind <= 3 && have < w * h * samples / (kind == 1 ? 1 : 1)) {
        // ASCII samples need at least one character each (plain P1 digits may touch).
        OXAbort(progress, "the file ends before the pixel data");
        return;
    }
    // Rows come top to bottom, so the bitmap keeps them in that order in memory.
    bitmap.Allocate(int(w), int(h), bw ? pf1bit : pf24bit, false);
    if (max > 255) OXWarn(progress, "16-bit samples were reduced to 8 bits");
    OXProgressBegin(progress, int(h));
    const Scaler scale{max};
    std::vector<std::uint8_t> row(std::size_t(std::max<std::int64_t>(rowBytes, 1)));
    for (int y = 0; y < h; ++y) {
        std::uint8_t* d = bitmap.ScanLine(y);
        switch (kind) {
            case 1: {
                // '0' is white (bit set), '1' black; anything else is skipped.
                for (int x = 0; x < w;) {
                    const int c = r.Get();
                    if (c < 0) {
                        OXAbort(progress, "the pixel data end in row " + std::to_string(y));
                        return;
                    }
                    if (c == '#') {
                        // A comment among the digits runs to the end of its line.
                        for (int e = r.Get(); e >= 0 && e != '\n' && e != '\r'; e = r.Get()) {}
                        continue;
                    }
                    if (c == '0') d[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
                    if (c == '0' || c == '1') ++x;
                }
                break;
            }
            case 2:
            case 3:
                for (int x = 0; x < w; ++x) {
                    std::uint8_t v[3];
                    for (int k = 0; k < samples; ++k) {
                        const std::int64_t s = NextSample(r);
                        if (s == -2) {
                            OXAbort(progress, "negative sample value in row " + std::to_string(y));
                            return;
                        }
                        if (s < 0) {
                            OXAbort(progress, "the pixel data end in row " + std::to_string(y));
                            return;
                        }
                        v[k] = scale(s);
                    }
                    if (samples == 1)
                        d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v[0];
                    else
                        d[3 * x] = v[2], d[3 * x + 1] = v[1], d[3 * x + 2] = v[0];
                }
                break;
            case 4:
                if (r.Read(d, rowBytes) != rowBytes) {
                    OXAbort(progress, "the pixel data end in row " + std::to_string(y));
                    return;
                }
                for (std::int64_t i = 0; i < rowBytes; ++i) d[i] = std::uint8_t(~d[i]);
                // Bits past the width stay clear.
                if (w & 7) d[rowBytes - 1] &= std::uint8_t(0xFF00 >> (w & 7));
                break;
            default: {
                if (kind == 6 && max == 255) {
                    // Read straight into the row, then turn red-green-blue into blue-green-red in place.
                    if (r.Read(d, rowBytes) != rowBytes) {
                        OXAbort(progress, "the pixel data end in row " + std::to_string(y));
                        return;
                    }
                    kit::SwapRedBlue(d, w);
                    break;
                }
                if (r.Read(row.data(), rowBytes) != rowBytes) {
                    OXAbort(progress, "the pixel data end in row " + std::to_string(y));
                    return;
                }
                const std::uint8_t* s = row.data();
                auto sample = [&](std::int64_t i) -> std::uint8_t {
                    if (wide == 2) return scale((std::int64_t(s[2 * i]) << 8) | s[2 * i + 1]);
                    return scale(s[i]);
                };
                if (samples == 1) {
                    if (wide == 1 && max == 255) {
                        for (int x = 0; x < w; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
                    } else {
                        for (int x = 0; x < w; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = sample(x);
                    }
                } else if (wide == 1 && max == 255) {
                    for (int x = 0; x < w; ++x) {
                        d[3 * x] = s[3 * x + 2];
                        d[3 * x + 1] = s[3 * x + 1];
                        d[3 * x + 2] = s[3 * x];
                    }
                } else {
                    for (int x = 0; x < w; ++x) {
                        d[3 * x] = sample(3 * x + 2);
                        d[3 * x + 1] = sample(3 * x + 1);
                        d[3 * x + 2] = sample(3 * x);
                    }
                }
            }
        }
        if (OXProgressStep(progress, y + 1)) return;
    }
}

namespace {

// At most 501 header tokens: comments are skipped; the first other token
// must be "P1" … "P6", then a positive width and height.
bool ProbePXM(const TOXProbe& p) {
    kit::SpanStream m(p.Data, std::int64_t(p.Length));
    kit::Reader r(m);
    HeaderTokens tokens(r);
    int count = 0;
    Token t;
    auto next = [&]() {
        while (count < 501) {
            t = tokens.Next();
            ++count;
            if (t.end || !t.comment) return !t.end;
        }
        return false;
    };
    if (!next() || t.text.size() != 2 || t.text[0] != 'P' || t.text[1] < '1' || t.text[1] > '6') return false;
    std::int64_t w = -1, h = -1;
    if (next() && !t.negative) w = Number(t.text);
    if (next() && !t.negative) h = Number(t.text);
    return w > 0 && h > 0;
}

}  // namespace

bool TryPXM(TStream& stream) {
    try {
        std::vector<std::uint8_t> buf;
        return ProbePXM(OXReadProbe(stream, buf, PXMFormat.TryPrefix));
    } catch (const std::exception&) {
        return false;
    }
}

void PXMWriteStream(TStream& stream, TBitmap& bitmap, TIOParamsVals& params, TProgressRec& progress) {
    if (bitmap.Empty()) {
        OXAbort(progress, "there is no image to write");
        return;
    }
    std::string comments;
    for (const std::string& line : params.PXM_Comments.Lines()) comments += "\n# " + line + "\n";
    const int w = bitmap.Width(), h = bitmap.Height();
    const std::string size = std::to_string(w) + " " + std::to_string(h);
    const bool oneBit = (params.BitsPerSample == 1 && params.SamplesPerPixel == 1) || bitmap.PixelFormat() == pf1bit;
    const bool grey = !oneBit && params.BitsPerSample == 8 && params.SamplesPerPixel == 1;
    const bool rgb = !oneBit && !grey;
    std::string header;
    if (oneBit)
        header = "P4 " + comments + size + "\n";
    else if (grey)
        header = "P5 " + comments + size + " 255\n";
    else
        header = "P6 " + comments + size + " 255\n";
    // A 1-bit file from a colour image, or a colour file from a 1-bit one, converts a copy.
    TBitmap converted;
    const TBitmap* src = &bitmap;
    if (oneBit && bitmap.PixelFormat() != pf1bit) {
        converted.Assign(bitmap);
        converted.SetPixelFormat(pf1bit);
        src = &converted;
    } else if (!oneBit && bitmap.PixelFormat() != pf24bit) {
        converted.Assign(bitmap);
        converted.SetPixelFormat(pf24bit);
        src = &converted;
    }
    SafeStreamWrite(stream, *progress.Aborting, header.data(), std::int64_t(header.size()));
    OXProgressBegin(progress, h);
    const std::int64_t rowBytes = oneBit ? (w + 7) / 8 : std::int64_t(w) * (grey ? 1 : 3);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    for (int y = 0; y < h && !OXAborting(progress); ++y) {
        const std::uint8_t* s = src->ScanLine(y);
        if (oneBit) {
            for (std::int64_t i = 0; i < rowBytes; ++i) row[i] = std::uint8_t(~s[i]);
        } else if (grey) {
            for (int x = 0; x < w; ++x) {
                const TRGB c{s[3 * x], s[3 * x + 1], s[3 * x + 2]};
                // A grey pixel keeps its level (white stays 255).
                row[x] = (c.r == c.g && c.g == c.b) ? c.r : std::uint8_t(_RGBToGray(c));
            }
        } else {
            (void)rgb;
            std::memcpy(row.data(), s, std::size_t(w) * 3);
            kit::SwapRedBlue(row.data(), w);
        }
        SafeStreamWrite(stream, *progress.Aborting, row.data(), rowBytes);
        OXProgressStep(progress, y + 1);
    }
    if (OXAborting(progress)) OXAbort(progress, "the data could not be written (disk full?)");
}

// ---- format descriptor ----------------------------------------------------------------

namespace {

void ReadPXM(TStream& s, TBitmap& b, TIOParamsVals& p, TProgressRec& r, const TOXReadRequest& q) {
    PXMReadStream(s, b, p, q.Preview, r);
}

// The extension names the kind of map: ".pbm" bilevel, ".pgm" grey, ".ppm"
// colour (grey and colour maps are written from a 24-bit image); ".pxm"
// leaves it to the record.
TOXSaveOptions PXMSaveOptions(const std::string& ext) {
    TOXSaveOptions o;
    if (ext == "pbm") o.BitsPerSample = 1, o.SamplesPerPixel = 1;
    if (ext == "pgm") o.BitsPerSample = 8, o.SamplesPerPixel = 1, o.From24Bit = true;
    if (ext == "ppm") o.BitsPerSample = 8, o.SamplesPerPixel = 3, o.From24Bit = true;
    if (o.BitsPerSample) {
        o.BitsAllowed = {o.BitsPerSample};
        o.SamplesAllowed = {o.SamplesPerPixel};
    } else {
        o.BitsAllowed = {1, 8};
        o.SamplesAllowed = {1, 3};
    }
    return o;
}

}  // namespace

const TOXFormatDescriptor PXMFormat = {
    .FileType = ioPXM,
    .Name = "PNM",
    .FullName = "Portable Pixmap, GreyMap, BitMap",
    .RegistryExtensions = "PXM;PPM;PGM;PBM",
    .LoadExtensions = "pxm;ppm;pgm;pbm",
    .SaveExtensions = "pxm;pbm;pgm;ppm",
    .Try = ProbePXM,
    // A header may carry long comments before its numbers.
    .TryPrefix = 65536,
    .Read = ReadPXM,
    .Write = PXMWriteStream,
    .SaveOptions = PXMSaveOptions,
};

}  // namespace ornel
