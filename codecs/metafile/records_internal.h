// The record structure of both metafile formats, shared by the content
// tests, the header checks and the player: record types by name, the byte
// loads, one record's bytes, the header of a WMF and the walks over the
// records that check every record's framing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace ornel::metafile {

// WMF records by function number.
enum WmfRecord : std::uint32_t {
    metaSAVEDC = 0x001E,
    metaCREATEPALETTE = 0x00F7,
    metaSETBKMODE = 0x0102,
    metaSETMAPMODE = 0x0103,
    metaSETROP2 = 0x0104,
    metaSETPOLYFILLMODE = 0x0106,
    metaRESTOREDC = 0x0127,
    metaSELECTCLIPREGION = 0x012C,
    metaSELECTOBJECT = 0x012D,
    metaSETTEXTALIGN = 0x012E,
    metaDIBCREATEPATTERNBRUSH = 0x0142,
    metaDELETEOBJECT = 0x01F0,
    metaCREATEPATTERNBRUSH = 0x01F9,
    metaSETBKCOLOR = 0x0201,
    metaSETTEXTCOLOR = 0x0209,
    metaSETWINDOWORG = 0x020B,
    metaSETWINDOWEXT = 0x020C,
    metaSETVIEWPORTORG = 0x020D,
    metaSETVIEWPORTEXT = 0x020E,
    metaOFFSETWINDOWORG = 0x020F,
    metaOFFSETVIEWPORTORG = 0x0211,
    metaLINETO = 0x0213,
    metaMOVETO = 0x0214,
    metaCREATEPENINDIRECT = 0x02FA,
    metaCREATEFONTINDIRECT = 0x02FB,
    metaCREATEBRUSHINDIRECT = 0x02FC,
    metaPOLYGON = 0x0324,
    metaPOLYLINE = 0x0325,
    metaSCALEWINDOWEXT = 0x0410,
    metaSCALEVIEWPORTEXT = 0x0412,
    metaEXCLUDECLIPRECT = 0x0415,
    metaINTERSECTCLIPRECT = 0x0416,
    metaELLIPSE = 0x0418,
    metaRECTANGLE = 0x041B,
    metaSETPIXEL = 0x041F,
    metaTEXTOUT = 0x0521,
    metaPOLYPOLYGON = 0x0538,
    metaROUNDRECT = 0x061C,
    metaPATBLT = 0x061D,
    metaCREATEREGION = 0x06FF,
    metaARC = 0x0817,
    metaPIE = 0x081A,
    metaCHORD = 0x0830,
    metaDIBBITBLT = 0x0940,
    metaEXTTEXTOUT = 0x0A32,
    metaDIBSTRETCHBLT = 0x0B41,
    metaSTRETCHDIB = 0x0F43,
};

// EMF records by type.
enum EmfRecord : std::uint32_t {
    emrPOLYBEZIER = 2,
    emrPOLYGON = 3,
    emrPOLYLINE = 4,
    emrPOLYBEZIERTO = 5,
    emrPOLYLINETO = 6,
    emrPOLYPOLYLINE = 7,
    emrPOLYPOLYGON = 8,
    emrSETWINDOWEXTEX = 9,
    emrSETWINDOWORGEX = 10,
    emrSETVIEWPORTEXTEX = 11,
    emrSETVIEWPORTORGEX = 12,
    emrEOF = 14,
    emrSETPIXELV = 15,
    emrSETMAPMODE = 17,
    emrSETBKMODE = 18,
    emrSETPOLYFILLMODE = 19,
    emrSETROP2 = 20,
    emrSETTEXTALIGN = 22,
    emrSETTEXTCOLOR = 24,
    emrSETBKCOLOR = 25,
    emrMOVETOEX = 27,
    emrEXCLUDECLIPRECT = 29,
    emrINTERSECTCLIPRECT = 30,
    emrSCALEVIEWPORTEXTEX = 31,
    emrSCALEWINDOWEXTEX = 32,
    emrSAVEDC = 33,
    emrRESTOREDC = 34,
    emrSETWORLDTRANSFORM = 35,
    emrMODIFYWORLDTRANSFORM = 36,
    emrSELECTOBJECT = 37,
    emrCREATEPEN = 38,
    emrCREATEBRUSHINDIRECT = 39,
    emrDELETEOBJECT = 40,
    emrANGLEARC = 41,
    emrELLIPSE = 42,
    emrRECTANGLE = 43,
    emrROUNDRECT = 44,
    emrARC = 45,
    emrCHORD = 46,
    emrPIE = 47,
    emrLINETO = 54,
    emrARCTO = 55,
    emrSETARCDIRECTION = 57,
    emrBEGINPATH = 59,
    emrENDPATH = 60,
    emrCLOSEFIGURE = 61,
    emrFILLPATH = 62,
    emrSTROKEANDFILLPATH = 63,
    emrSTROKEPATH = 64,
    emrSELECTCLIPPATH = 67,
    emrABORTPATH = 68,
    emrEXTSELECTCLIPRGN = 75,
    emrBITBLT = 76,
    emrSTRETCHBLT = 77,
    emrSETDIBITSTODEVICE = 80,
    emrSTRETCHDIBITS = 81,
    emrEXTCREATEFONTINDIRECTW = 82,
    emrEXTTEXTOUTA = 83,
    emrEXTTEXTOUTW = 84,
    emrPOLYBEZIER16 = 85,
    emrPOLYGON16 = 86,
    emrPOLYLINE16 = 87,
    emrPOLYBEZIERTO16 = 88,
    emrPOLYLINETO16 = 89,
    emrPOLYPOLYLINE16 = 90,
    emrPOLYPOLYGON16 = 91,
    emrCREATEMONOBRUSH = 93,
    emrCREATEDIBPATTERNBRUSHPT = 94,
    emrEXTCREATEPEN = 95,
};

constexpr std::uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr std::uint32_t EmfSignature = 0x464D4520;  // " EMF"

inline std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::int16_t I16(const std::uint8_t* p) { return std::int16_t(U16(p)); }
inline std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::int32_t I32(const std::uint8_t* p) { return std::int32_t(U32(p)); }
inline float F32(const std::uint8_t* p) {
    const std::uint32_t u = U32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// One record's bytes; every read is checked against them by the caller
// through Has() first.
struct Rec {
    const std::uint8_t* p = nullptr;
    std::size_t n = 0;
    std::uint32_t type = 0;
    bool Has(std::uint64_t bytes) const { return bytes <= n; }
};

std::string AnsiToUTF8(const std::uint8_t* s, std::size_t n);

std::string Utf16ToUTF8(const std::uint8_t* s, std::size_t chars);

struct WmfLayout {
    bool placeable = false;
    int left = 0, top = 0, right = 0, bottom = 0, inch = 0;
    std::size_t recordsAt = 0;
    int objects = 0;
};

// Reads the header of a WMF (after its placeable header, when it has one);
// false with a reason when it is truncated or not valid.
bool ParseWmfHeader(const std::uint8_t* d, std::size_t n, WmfLayout& w, std::string& reason);

// Calls `fn(rec)` for each record up to the end-of-file record; false with a
// reason when a record's size is zero or runs past the data. `fn` returns
// false to stop.
template <typename Fn>
inline bool WalkWmf(const std::uint8_t* d, std::size_t n, std::size_t at, std::string& reason, Fn fn) {
    while (at < n) {
        if (n - at < 6) {
            // Padding after the last record is tolerated; a partial record header is not.
            if (std::all_of(d + at, d + n, [](std::uint8_t b) { return b == 0; })) return true;
            reason = "a metafile record is truncated";
            return false;
        }
        const std::uint64_t words = U32(d + at);
        const std::uint16_t fn16 = U16(d + at + 4);
        if (fn16 == 0) return true;  // the end-of-file record
        if (words < 3) {
            reason = "a metafile record has the impossible size " + std::to_string(words * 2) + " bytes";
            return false;
        }
        if (words * 2 > n - at) {
            reason = "a metafile record is truncated (" + std::to_string(words * 2) + " bytes declared, " +
                     std::to_string(n - at) + " present)";
            return false;
        }
        Rec r{d + at + 6, std::size_t(words * 2 - 6), fn16};
        if (!fn(r)) return true;
        at += std::size_t(words * 2);
    }
    return true;
}

template <typename Fn>
inline bool WalkEmf(const std::uint8_t* d, std::size_t n, std::string& reason, Fn fn) {
    std::size_t at = 0;
    while (at < n) {
        if (n - at < 8) {
            reason = "an enhanced metafile record is truncated";
            return false;
        }
        const std::uint32_t type = U32(d + at);
        const std::uint64_t size = U32(d + at + 4);
        if (size < 8 || size % 4 != 0) {
            reason = "an enhanced metafile record has the impossible size " + std::to_string(size) + " bytes";
            return false;
        }
        if (size > n - at) {
            reason = "an enhanced metafile record is truncated (" + std::to_string(size) + " bytes declared, " +
                     std::to_string(n - at) + " present)";
            return false;
        }
        Rec r{d + at, std::size_t(size), type};
        if (!fn(r)) return true;
        if (type == emrEOF) return true;
        at += std::size_t(size);
    }
    return true;
}

}  // namespace ornel::metafile
