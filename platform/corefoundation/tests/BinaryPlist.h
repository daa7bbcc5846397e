// Assembles binary property lists ("bplist00") byte by byte for the reader's tests:
// objects are given in index order, references are 4 bytes and offsets 8 bytes wide.
#pragma once

#include <CoreFoundation/CFDate.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cftest::bplist {

inline std::string BigEndian(uint64_t value, size_t width) {
    std::string out(width, '\0');
    for (size_t i = 0; i < width; ++i) out[width - 1 - i] = char(value >> (8 * i) & 0xFF);
    return out;
}

// A marker with its count, the count following as an integer object when it is 15 or more.
inline std::string Head(uint8_t kind, size_t count) {
    if (count < 15) return std::string(1, char(kind << 4 | count));
    return std::string(1, char(kind << 4 | 0xF)) + "\x13" + BigEndian(count, 8);
}

inline std::string Int(int64_t value) { return "\x13" + BigEndian(uint64_t(value), 8); }
inline std::string Double(uint8_t marker, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return char(marker) + BigEndian(bits, 8);
}
inline std::string Real(double value) { return Double(0x23, value); }
inline std::string Date(CFAbsoluteTime time) { return Double(0x33, time); }
inline std::string Ascii(const std::string &text) { return Head(0x5, text.size()) + text; }
inline std::string Data(const std::string &bytes) { return Head(0x4, bytes.size()) + bytes; }

inline std::string Refs(const std::vector<uint64_t> &refs) {
    std::string out;
    for (uint64_t r : refs) out += BigEndian(r, 4);
    return out;
}
inline std::string Array(const std::vector<uint64_t> &refs) { return Head(0xA, refs.size()) + Refs(refs); }
inline std::string Dict(const std::vector<uint64_t> &keys, const std::vector<uint64_t> &values) {
    return Head(0xD, keys.size()) + Refs(keys) + Refs(values);
}

inline std::string File(const std::vector<std::string> &objects, uint64_t top = 0) {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const std::string &o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    uint64_t table = out.size();
    for (uint64_t offset : offsets) out += BigEndian(offset, 8);
    out += std::string(6, '\0') + "\x08\x04" + BigEndian(objects.size(), 8) + BigEndian(top, 8) + BigEndian(table, 8);
    return out;
}

}  // namespace cftest::bplist
