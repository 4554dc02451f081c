// Metadata in the command-line tool: IPTC records and markers for `info`,
// and the `iptc` command.
#include "apps/ornel_meta.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>

#include "apps/ornel_report.h"
#include "io/ornelio.h"

namespace ornel::cli {

// Walks the bytes once, copying printable ASCII and well-formed UTF-8 sequences unchanged and
// escaping everything else, so the result can sit between JSON quotes whatever bytes the input
// holds; an empty input gives an empty result.
std::string JsonEscape(const std::string& s) {
    std::string o;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            o += '\\';
            o += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            o += buf;
            ++i;
        } else if (c < 0x80) {
            o += char(c);
            ++i;
        } else {
            // A well-formed sequence: lead byte, continuation bytes, no
            // overlong forms, no surrogates, nothing past U+10FFFF.
            int len = 0;
            unsigned cp = 0;
            // The lead byte gives the sequence length and its payload bits; the bytes 0x80 to 0xC1
            // and 0xF5 to 0xFF leave len at 0, so the check below fails for them.
            if (c >= 0xC2 && c <= 0xDF)
                len = 2, cp = c & 0x1F;
            else if (c >= 0xE0 && c <= 0xEF)
                len = 3, cp = c & 0x0F;
            else if (c >= 0xF0 && c <= 0xF4)
                len = 4, cp = c & 0x07;
            // The bounds test comes first, so a sequence cut off by the end of the string is never
            // read past n.
            bool ok = len > 0 && i + len <= n;
            // Each continuation byte must match 10xxxxxx and adds six bits, e.g. E2 82 AC gives
            // 0x2, then 0x82, then 0x20AC.
            for (int k = 1; ok && k < len; ++k) {
                if ((p[i + k] & 0xC0) != 0x80)
                    ok = false;
                else
                    cp = (cp << 6) | (p[i + k] & 0x3F);
            }
            // Two-byte forms need no range test because C0 and C1, their only overlong lead bytes,
            // were refused above; e.g. E0 80 80 decodes to 0 and is refused here as overlong.
            if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                       (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
                ok = false;
            if (ok) {
                o.append(s, i, std::size_t(len));
                i += std::size_t(len);
            } else {
                // Only the current byte is replaced and the scan resumes at the next one, so a
                // broken sequence yields one U+FFFD escape per byte that does not start a valid
                // sequence.
                o += "\\ufffd";
                ++i;
            }
        }
    }
    return o;
}

namespace {

std::string MarkerName(int type) {
    // 0xE0 to 0xEF are numbered from 0, e.g. 0xE1 gives "APP1"; a type that is neither this range
    // nor 0xFE prints as hex, e.g. 0xDB gives "0xDB".
    if (type >= 0xE0 && type <= 0xEF) return "APP" + std::to_string(type - 0xE0);
    if (type == 0xFE) return "COM";
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", type);
    return buf;
}

// What a marker's first bytes say it is ("Exif", "Photoshop 3.0", "ICC_PROFILE" …).
std::string MarkerTag(const TOXMarkerList& m, int i) {
    const std::uint8_t* d = m.MarkerData(i);
    const int n = m.MarkerLength(i);
    std::string tag;
    // Takes at most 32 leading printable ASCII bytes and stops at the first other byte, so a block
    // starting "Exif" followed by a zero byte yields "Exif".
    for (int k = 0; k < n && k < 32 && d[k] >= 0x20 && d[k] < 0x7F; ++k) tag += char(d[k]);
    // A COM marker never gets a tag, whatever its bytes are.
    return m.MarkerType(i) == 0xFE ? std::string() : tag;
}

// A date kept as days since 1899-12-30, as YYYY-MM-DD HH:MM:SS (UTC); empty for 0.
std::string DateText(double days) {
    if (days == 0) return {};
    // Subtracting 25569 days moves the origin from 1899-12-30 to 1970-01-01, and the +0.5 rounds
    // to the nearest second: 25569.5 gives 43200 seconds.
    const long long secs = static_cast<long long>((days - 25569.0) * 86400.0 + 0.5);
    // Floor division, so a moment before 1970 falls in the previous day with sod from 0 to 86399;
    // e.g. secs -1 gives d -1 and sod 86399.
    const long long d = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    const long long sod = secs - d * 86400;
    // Civil date from days since 1970-01-01.
    long long z = d + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    // Years are counted from March so the leap day ends each year; tracing d = 0: z 719468, era 4,
    // doe 135080, yoe 369, doy 306, mp 10, which gives day 1 and month 1.
    const long long doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    // January and February fall in the next civil year of the March-based count, hence the +1: 369
    // + 1600 + 1 = 1970.
    const long long year = yoe + era * 400 + (month <= 2);
    char buf[96];  // room for any long long fields, which silences the truncation warning
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", year, month, day, sod / 3600,
                  sod / 60 % 60, sod % 60);
    return buf;
}

// Format-specific facts worth showing: the TGA texts and date, the PCX version.
std::vector<std::pair<std::string, std::string>> FormatFacts(const TIOParamsVals& p) {
    std::vector<std::pair<std::string, std::string>> f;
    if (p.FileType == ioTGA) {
        // Only non-empty texts give entries, under fixed keys.
        if (!p.TGA_Descriptor.empty()) f.emplace_back("identification", p.TGA_Descriptor);
        if (!p.TGA_Author.empty()) f.emplace_back("author", p.TGA_Author);
        if (!p.TGA_ImageName.empty()) f.emplace_back("job", p.TGA_ImageName);
        // A file without a date reads as today at midnight: that is not shown.
        const double today = std::floor(double(std::time(nullptr)) / 86400.0) + 25569.0;
        if (const std::string d = DateText(p.TGA_Date); !d.empty() && p.TGA_Date != today) f.emplace_back("date", d);
    }
    // The PCX version is always listed for a PCX file, even when it is 0.
    if (p.FileType == ioPCX) f.emplace_back("version", std::to_string(p.PCX_Version));
    return f;
}

}  // namespace

std::string MetadataText(const TIOParamsVals& p) {
    std::string out;
    // Values go through JsonEscape in the plain listing too, so control bytes and bad UTF-8 show
    // as escapes, not as raw bytes on the terminal.
    for (const auto& [k, v] : FormatFacts(p)) out += "  " + k + ": " + JsonEscape(v) + "\n";
    // One line per IPTC dataset, e.g. `  IPTC 2:120 "Caption"`.
    for (int i = 0; i < p.IPTC_Info.Count(); ++i)
        out += "  IPTC " + std::to_string(p.IPTC_Info.GetRecordNumber(i)) + ":" +
               std::to_string(p.IPTC_Info.GetDataSet(i)) + " \"" + JsonEscape(p.IPTC_Info.GetStrings(i)) + "\"\n";
    const TOXMarkerList& m = p.JPEG_MarkerList;
    for (int i = 0; i < m.Count(); ++i) {
        // The tag is shown in parentheses only when one was found, e.g. "  marker APP1 (Exif),
        // 1234 bytes" but "  marker COM, 20 bytes".
        const std::string tag = MarkerTag(m, i);
        out += "  marker " + MarkerName(m.MarkerType(i)) + (tag.empty() ? "" : " (" + tag + ")") + ", " +
               std::to_string(m.MarkerLength(i)) + " bytes\n";
    }
    return out;
}

std::string MetadataJson(const TIOParamsVals& p) {
    std::string out;
    // Every piece starts with ", " so the result can follow the caller's last JSON member
    // directly; the keys are fixed literals and need no escaping.
    for (const auto& [k, v] : FormatFacts(p)) out += ", \"" + k + "\": \"" + JsonEscape(v) + "\"";
    // The iptc array is left out, not written empty, when there are no datasets; markers below
    // work the same way.
    if (p.IPTC_Info.Count() > 0) {
        out += ", \"iptc\": [";
        // A separator goes before every element but the first, giving [{...}, {...}].
        for (int i = 0; i < p.IPTC_Info.Count(); ++i)
            out += std::string(i ? ", " : "") + "{\"record\": " + std::to_string(p.IPTC_Info.GetRecordNumber(i)) +
                   ", \"dataset\": " + std::to_string(p.IPTC_Info.GetDataSet(i)) + ", \"text\": \"" +
                   JsonEscape(p.IPTC_Info.GetStrings(i)) + "\"}";
        out += "]";
    }
    const TOXMarkerList& m = p.JPEG_MarkerList;
    if (m.Count() > 0) {
        out += ", \"markers\": [";
        // type is the marker name ("APP1", "0xDB"), tag may be an empty string, length is the
        // MarkerLength count.
        for (int i = 0; i < m.Count(); ++i)
            out += std::string(i ? ", " : "") + "{\"type\": \"" + MarkerName(m.MarkerType(i)) + "\", \"tag\": \"" +
                   JsonEscape(MarkerTag(m, i)) + "\", \"length\": " + std::to_string(m.MarkerLength(i)) + "}";
        out += "]";
    }
    return out;
}

namespace {

// "R:D" into its two numbers.
bool ParseRecord(const std::string& s, int& record, int& dataset) {
    // A colon is required; the record number must run right up to it, so "2:120" gives 2 and 120
    // while "2x:120" is refused.
    const auto colon = s.find(':');
    if (colon == std::string::npos) return false;
    char* end = nullptr;
    const long r = std::strtol(s.c_str(), &end, 10);
    // With nothing before the colon, strtol stops at the start, which equals the colon position; r
    // is then 0 and is refused below.
    if (end != s.c_str() + colon) return false;
    const long d = std::strtol(s.c_str() + colon + 1, &end, 10);
    // The dataset must reach the end of the string.
    if (*end || r < 1 || r > 255 || d < 0 || d > 255) return false;
    record = int(r), dataset = int(d);
    return true;
}

}  // namespace

// args[0] is skipped; the options and the file may come in any order, and the edits are only
// collected here and applied after the file has been read.
int IptcMain(const std::vector<std::string>& args) {
    // kind is 'c' (clear), 'a' (add text at record:dataset) or 'd' (delete every record:dataset);
    // the other fields are unused for 'c'.
    struct Edit {
        char kind;
        int record, dataset;
        std::string text;
    };
    std::vector<Edit> edits;
    std::string file;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help ends the run at once with status 0, even after other arguments.
        if (a == "--help" || a == "-h") {
            std::printf(
                "usage: ornel iptc FILE.jpg [--add R:D=TEXT]... [--delete R:D]... [--clear]\n\n"
                "Without options, lists the file's IPTC records. Otherwise rewrites them in place\n"
                "(the image data are copied, not re-encoded): --clear removes every record,\n"
                "--delete R:D every record R:D, --add R:D=TEXT appends one; applied in order.\n");
            return 0;
        }
        if (a == "--clear") {
            edits.push_back({'c', 0, 0, {}});
        } else if (a == "--add" || a == "--delete") {
            if (i + 1 >= args.size()) return UsageError(a + " needs a value");
            const std::string v = args[++i];
            Edit e{a == "--add" ? 'a' : 'd', 0, 0, {}};
            // For --add the key is everything before the first '=', so the text may itself hold
            // '=': "2:120=a=b" gives 2:120 and the text "a=b".
            const auto eq = v.find('=');
            const std::string key = a == "--add" ? v.substr(0, eq) : v;
            if ((a == "--add" && eq == std::string::npos) || !ParseRecord(key, e.record, e.dataset))
                return UsageError(a + " takes " + (a == "--add" ? "R:D=TEXT" : "R:D") +
                                  " (record 1-255, dataset 0-255)");
            if (a == "--add") e.text = v.substr(eq + 1);
            edits.push_back(e);
        } else if (!a.empty() && a[0] == '-') {
            // Any other word starting with '-' is refused, as is a second plain word, so exactly
            // one file is taken.
            return UsageError("unknown option \"" + a + "\" (try ornel iptc --help)");
        } else if (file.empty()) {
            file = a;
        } else {
            return UsageError("iptc takes one file");
        }
    }
    if (file.empty()) return UsageError("iptc needs a JPEG file (try ornel iptc --help)");
    TOrnelIO io;
    try {
        // Reads the file's parameters into io.Params, where the IPTC list is then edited; an
        // exception ends the run with status 1.
        io.ParamsFromFileFormat(file, ioJPEG);
    } catch (const std::exception& e) {
        Fail(file, e.what());
        return 1;
    }
    // The reader can also stop without throwing, or find another format; either way the status is
    // 1, with the reader's reason when it gave one.
    if (io.Aborting || io.Params.FileType != ioJPEG) {
        Fail(file, io.AbortReason().empty() ? "not a JPEG file" : io.AbortReason());
        return 1;
    }
    TOXIPTCInfoList& list = io.Params.IPTC_Info;
    // With no edits the records are only listed, in the same text form info uses, and the file is
    // not written.
    if (edits.empty()) {
        std::fputs(MetadataText(io.Params).c_str(), stdout);
        return 0;
    }
    // Edits run in command-line order, so "--add 2:5=x --clear" leaves no records while "--clear
    // --add 2:5=x" leaves one.
    for (const Edit& e : edits) {
        if (e.kind == 'c') list.Clear();
        if (e.kind == 'a') list.AddStringItem(e.record, e.dataset, e.text);
        // Each deletion is followed by a fresh IndexOf, since deleting shifts the later indexes;
        // the loop ends when no R:D record is left.
        if (e.kind == 'd')
            for (int k = list.IndexOf(e.record, e.dataset); k >= 0; k = list.IndexOf(e.record, e.dataset))
                list.DeleteItem(k);
    }
    try {
        // Writes the edited list back into the same file; a false result or an exception gives
        // status 1.
        if (!io.InjectJpegIPTC(file)) {
            Fail(file, io.AbortReason());
            return 1;
        }
    } catch (const std::exception& e) {
        Fail(file, e.what());
        return 1;
    }
    return 0;
}

}  // namespace ornel::cli
