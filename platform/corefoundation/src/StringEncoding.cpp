// Conversions between UTF-16 code units and the byte encodings a string can be made from.
#include "StringInternal.h"

#include <array>
#include <bit>

namespace cf {
namespace {

// Mac OS Roman, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kMacRoman = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Characters above U+FFFF become a surrogate pair. For U+1F600, subtracting 0x10000 gives 0xF600,
// which yields 0xD83D and 0xDE00.
void AppendCodePoint(std::u16string &out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// Decoding is strict: any malformed sequence fails the whole input instead of being replaced, so
// callers get all of the text or none of it.
bool DecodeUTF8(const UInt8 *p, size_t n, std::u16string &out) {
    size_t i = 0;
    while (i < n) {
        UInt8 b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        size_t extra;
        char32_t c, min;
        // The lead byte gives the number of continuation bytes and the smallest value that form
        // may hold. For example, C3 A9 decodes to 0xE9.
        if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, min = 0x10000;
        } else {
            // Lone continuation bytes, and lead bytes from 0xF8 upward, fail.
            return false;
        }
        // n - i counts the bytes left including the lead byte, so it must exceed extra. A sequence
        // cut off at the end fails.
        if (n - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        AppendCodePoint(out, c);
        i += extra + 1;
    }
    return true;
}

bool DecodeUTF16(const UInt8 *p, size_t n, bool bigEndian, bool honourMark, std::u16string &out) {
    // An odd byte count cannot make whole units.
    if (n % 2) return false;
    // A byte-order mark overrides the assumed order and is dropped. Without a mark the given order
    // stands.
    if (honourMark && n >= 2) {
        if (p[0] == 0xFE && p[1] == 0xFF) {
            bigEndian = true, p += 2, n -= 2;
        } else if (p[0] == 0xFF && p[1] == 0xFE) {
            bigEndian = false, p += 2, n -= 2;
        }
    }
    // Units are copied as they are, so unpaired surrogates pass through unchecked.
    for (size_t i = 0; i < n; i += 2)
        out.push_back(static_cast<char16_t>(bigEndian ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i])));
    return true;
}

EncodedChar OneByte(UInt8 b) {
    EncodedChar e;
    e.units = 1, e.length = 1, e.bytes[0] = b;
    return e;
}

}  // namespace

bool IsKnownEncoding(CFStringEncoding encoding) {
    switch (encoding) {
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingASCII:
    case kCFStringEncodingUTF8:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
        return true;
    default:
        return false;
    }
}

bool DecodeBytes(const UInt8 *bytes, size_t length, CFStringEncoding encoding, bool external, std::u16string &out) {
    // out is cleared first, so after a failure it may hold part of this input but never older
    // contents.
    out.clear();
    if (length && !bytes) return false;
    switch (encoding) {
    case kCFStringEncodingUTF8:
        // Only external data drops a UTF-8 mark; otherwise the mark decodes to U+FEFF.
        if (external && length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            bytes += 3, length -= 3;
        return DecodeUTF8(bytes, length, out);
    case kCFStringEncodingUTF16:
        // Plain UTF-16 assumes native order unless a mark says otherwise. The BE and LE forms keep
        // any mark as a character.
        return DecodeUTF16(bytes, length, std::endian::native == std::endian::big, true, out);
    case kCFStringEncodingUTF16BE:
        return DecodeUTF16(bytes, length, true, false, out);
    case kCFStringEncodingUTF16LE:
        return DecodeUTF16(bytes, length, false, false, out);
    case kCFStringEncodingASCII:
        for (size_t i = 0; i < length; ++i) {
            if (bytes[i] >= 0x80) return false;
            out.push_back(bytes[i]);
        }
        return true;
    case kCFStringEncodingISOLatin1:
        // Latin-1 bytes equal their code points, so each byte becomes one unit unchanged.
        out.assign(bytes, bytes + length);
        return true;
    case kCFStringEncodingMacRoman:
        // The low half of Mac Roman is ASCII and the high half is looked up in the table, so every
        // byte decodes.
        for (size_t i = 0; i < length; ++i) out.push_back(bytes[i] < 0x80 ? bytes[i] : kMacRoman[bytes[i] - 0x80]);
        return true;
    default:
        return false;
    }
}

EncodedChar EncodeChar(std::u16string_view text, size_t start, CFStringEncoding encoding) {
    // start must lie inside text; the loops in the callers keep it there.
    char16_t u = text[start];
    EncodedChar e;
    switch (encoding) {
    case kCFStringEncodingUTF8: {
        char32_t c = u;
        e.units = 1;
        if (IsHighSurrogate(u)) {
            // A high surrogate needs a low one right after it inside the view, or the character
            // has no form. A lone low surrogate has no form either.
            if (start + 1 >= text.size() || !IsLowSurrogate(text[start + 1])) return {};
            c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[start + 1] - 0xDC00);
            e.units = 2;
        } else if (IsLowSurrogate(u)) {
            return {};
        }
        if (c < 0x80) {
            e.length = 1, e.bytes[0] = UInt8(c);
        } else if (c < 0x800) {
            e.length = 2, e.bytes[0] = UInt8(0xC0 | c >> 6), e.bytes[1] = UInt8(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            e.length = 3, e.bytes[0] = UInt8(0xE0 | c >> 12), e.bytes[1] = UInt8(0x80 | (c >> 6 & 0x3F));
            e.bytes[2] = UInt8(0x80 | (c & 0x3F));
        } else {
            e.length = 4, e.bytes[0] = UInt8(0xF0 | c >> 18), e.bytes[1] = UInt8(0x80 | (c >> 12 & 0x3F));
            e.bytes[2] = UInt8(0x80 | (c >> 6 & 0x3F)), e.bytes[3] = UInt8(0x80 | (c & 0x3F));
        }
        return e;
    }
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE: {
        // Plain UTF-16 is written in native order, matching DecodeBytes. Surrogates are written
        // one unit at a time, 2 bytes each.
        bool big = encoding == kCFStringEncodingUTF16BE ||
                   (encoding == kCFStringEncodingUTF16 && std::endian::native == std::endian::big);
        e.units = 1, e.length = 2;
        e.bytes[big ? 0 : 1] = UInt8(u >> 8);
        e.bytes[big ? 1 : 0] = UInt8(u & 0xFF);
        return e;
    }
    case kCFStringEncodingASCII:
        return u < 0x80 ? OneByte(UInt8(u)) : EncodedChar{};
    case kCFStringEncodingISOLatin1:
        return u < 0x100 ? OneByte(UInt8(u)) : EncodedChar{};
    case kCFStringEncodingMacRoman:
        if (u < 0x80) return OneByte(UInt8(u));
        // A linear reverse search over the 128 high entries. A unit missing from the table has no
        // Mac Roman form.
        for (size_t i = 0; i < kMacRoman.size(); ++i)
            if (kMacRoman[i] == u) return OneByte(UInt8(0x80 + i));
        return {};
    default:
        return {};
    }
}

// Unlike Describe, this fails outright at the first unpaired surrogate.
std::optional<std::string> UTF8(std::u16string_view text) {
    std::string out;
    // Reserves one byte per unit, the exact size for ASCII text; longer characters grow the
    // string.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        EncodedChar e = EncodeChar(text, i, kCFStringEncodingUTF8);
        if (!e.units) return std::nullopt;
        out.append(reinterpret_cast<const char *>(e.bytes), e.length);
        i += e.units;
    }
    return out;
}

}  // namespace cf
