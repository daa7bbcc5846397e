/*
 * Encodes bytes as Base64 split into newline-terminated lines and decodes such text back into
 * bytes. Encoding takes three bytes at a time into 24 bits and emits four 6-bit alphabet digits.
 * Decoding shifts 6 bits per digit into an accumulator and emits a byte whenever 8 bits are ready.
 */
#include "Base64.h"

#include <algorithm>

namespace cf {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string Base64Lines(const UInt8 *bytes, size_t length, size_t lineWidth) {
    // Each four characters carry three bytes, so a width of 76 gives 57 bytes per line.
    const size_t perLine = lineWidth / 4 * 3;
    std::string out;
    for (size_t start = 0; start < length; start += perLine) {
        size_t end = std::min(length, start + perLine);
        for (size_t i = start; i < end; i += 3) {
            UInt32 group = UInt32(bytes[i]) << 16;
            if (i + 1 < end) group |= UInt32(bytes[i + 1]) << 8;
            if (i + 2 < end) group |= bytes[i + 2];
            out += kAlphabet[group >> 18 & 63];
            out += kAlphabet[group >> 12 & 63];
            // A short final group pads with '=', so one leftover byte ends in "==" and two
            // leftover bytes end in one '='.
            out += i + 1 < end ? kAlphabet[group >> 6 & 63] : '=';
            out += i + 2 < end ? kAlphabet[group & 63] : '=';
        }
        out += '\n';
    }
    return out;
}

std::optional<std::vector<UInt8>> Base64Decode(std::string_view text) {
    std::vector<UInt8> out;
    UInt32 group = 0;
    int bits = 0;
    bool padded = false;
    for (char c : text) {
        if (IsSpace(c)) continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        int v = Value(c);
        // A digit that follows padding, or any character outside the alphabet, rejects the whole
        // text.
        if (v < 0 || padded) return std::nullopt;
        group = group << 6 | UInt32(v);
        bits += 6;
        // Every 8 collected bits yield a byte, and any leftover bits at the end are dropped; for
        // "QQ==", two 6-bit digits give 12 bits, so one byte is emitted and 4 bits remain.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(UInt8(group >> bits));
        }
    }
    return out;
}

}  // namespace cf
