// The binary property-list reader ("bplist00"). Layout: an 8-byte header, the objects, a
// table of object offsets, and a 32-byte trailer that gives the table's place, the width of
// offsets and of object references, the number of objects and the top object.
// Every offset, length and reference is checked against the file before it is used;
// nesting is bounded, a reference back into the objects being read (a cycle) is refused,
// and a budget of visited objects stops files whose shared objects would multiply.
#include "ISODate.h"
#include "NumberInternal.h"
#include "PropertyListInternal.h"
#include "StringInternal.h"

#include <CoreFoundation/CFDate.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace cf::plist {
namespace {

constexpr size_t kTrailerSize = 32;

class BinaryReader {
public:
    BinaryReader(const UInt8 *bytes, size_t length, const Builder &builder)
        : myBytes(bytes), myLength(length), myBuilder(builder), myBudget(4 * length + (size_t(1) << 20)) {}
    Ref Read();

private:
    // Big-endian unsigned integer of `width` bytes (1 to 8) at `at`, within the object area.
    bool Unsigned(size_t at, size_t width, uint64_t &value) const {
        if (width == 0 || width > 8 || at > myObjectsEnd || width > myObjectsEnd - at) return false;
        value = 0;
        for (size_t i = 0; i < width; ++i) value = value << 8 | myBytes[at + i];
        return true;
    }
    bool Fits(size_t at, uint64_t count, size_t unit) const {
        return at <= myObjectsEnd && count <= (myObjectsEnd - at) / unit;
    }
    bool Offset(uint64_t index, size_t &at) const;
    bool Length(size_t &at, uint8_t marker, uint64_t &count) const;
    bool IntegerAt(size_t at, unsigned power, __int128 &value) const;
    Ref Object(uint64_t index, int depth);
    Ref Parse(size_t at, int depth);
    Ref String(size_t at, uint64_t count, bool wide) const;
    Ref Container(size_t at, uint64_t count, bool dictionary, int depth);
    bool Cacheable(uint8_t marker) const;

    const UInt8 *myBytes;
    size_t myLength;
    const Builder &myBuilder;
    size_t myBudget;
    size_t myObjectsEnd = 0;  // the offset table's start
    size_t myOffsetSize = 0, myRefSize = 0;
    uint64_t myCount = 0;
    std::unordered_map<size_t, Ref> myCache;  // by offset
    std::vector<size_t> myActive;             // offsets of the objects being read
};

bool BinaryReader::Offset(uint64_t index, size_t &at) const {
    uint64_t value = 0;
    size_t place = myObjectsEnd + size_t(index) * myOffsetSize;
    for (size_t i = 0; i < myOffsetSize; ++i) value = value << 8 | myBytes[place + i];
    if (value < 8 || value >= myObjectsEnd) return false;
    at = size_t(value);
    return true;
}

// The count in a marker's low nibble, or in the integer object after it when that is 0xF.
bool BinaryReader::Length(size_t &at, uint8_t marker, uint64_t &count) const {
    count = marker & 0x0F;
    ++at;
    if (count != 0x0F) return true;
    uint64_t next;
    if (!Unsigned(at, 1, next) || (next & 0xF0) != 0x10 || (next & 0x0F) > 3) return false;
    __int128 value;
    if (!IntegerAt(at + 1, unsigned(next & 0x0F), value) || value < 0) return false;
    count = uint64_t(value);
    at += 1 + (size_t(1) << (next & 0x0F));
    return true;
}

// 1, 2 and 4 bytes are unsigned; 8 and 16 bytes are signed.
bool BinaryReader::IntegerAt(size_t at, unsigned power, __int128 &value) const {
    if (power > 4) return false;
    size_t width = size_t(1) << power;
    uint64_t high = 0, low;
    if (width == 16 && !Unsigned(at, 8, high)) return false;
    if (!Unsigned(width == 16 ? at + 8 : at, std::min<size_t>(width, 8), low)) return false;
    if (width == 16)
        value = __int128((unsigned __int128)high << 64 | low);
    else if (width == 8)
        value = int64_t(low);
    else
        value = low;
    return true;
}

Ref BinaryReader::String(size_t at, uint64_t count, bool wide) const {
    if (!Fits(at, count, wide ? 2 : 1)) return nullptr;
    std::u16string units(size_t(count), u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = wide ? char16_t(myBytes[at + 2 * i] << 8 | myBytes[at + 2 * i + 1]) : myBytes[at + i];
        if (!wide && units[i] >= 0x80) return nullptr;
    }
    return myBuilder.String(std::move(units));
}

Ref BinaryReader::Container(size_t at, uint64_t count, bool dictionary, int depth) {
    if (!Fits(at, count, myRefSize * (dictionary ? 2 : 1))) return nullptr;
    auto ref = [&](uint64_t slot) {
        uint64_t value = 0;
        Unsigned(at + size_t(slot) * myRefSize, myRefSize, value);  // in bounds: Fits checked them all
        return value;
    };
    std::vector<Ref> keys, values;
    for (uint64_t i = 0; i < count; ++i) {
        if (dictionary) {
            keys.push_back(Object(ref(i), depth + 1));
            if (!keys.back() || CFGetTypeID(keys.back().get()) != CFStringGetTypeID()) return nullptr;
        }
        values.push_back(Object(ref(dictionary ? count + i : i), depth + 1));
        if (!values.back()) return nullptr;
    }
    return dictionary ? myBuilder.Dictionary(keys, values) : myBuilder.Array(values);
}

Ref BinaryReader::Parse(size_t at, int depth) {
    const uint8_t marker = myBytes[at];
    const unsigned low = marker & 0x0F;
    uint64_t count, bits;
    switch (marker >> 4) {
    case 0x0:
        // A null (0x00) is no property-list value: the XML form has none to write it as.
        if (marker == 0x08 || marker == 0x09) return Ref(CFRetain(marker == 0x09 ? kCFBooleanTrue : kCFBooleanFalse));
        return nullptr;
    case 0x1: {
        // Sixteen bytes carry unsigned 64-bit values; a wider value is no property-list integer
        // (the XML form could not hold it).
        __int128 value;
        if (!IntegerAt(at + 1, low, value) || value < INT64_MIN || value > __int128(UINT64_MAX)) return nullptr;
        return Ref(cf::CreateInteger(value));
    }
    case 0x2:
        if ((low != 2 && low != 3) || !Unsigned(at + 1, size_t(1) << low, bits)) return nullptr;
        if (low == 2) {
            float f = std::bit_cast<float>(uint32_t(bits));
            return Ref(CFNumberCreate(nullptr, kCFNumberFloat32Type, &f));
        } else {
            double d = std::bit_cast<double>(bits);
            return Ref(CFNumberCreate(nullptr, kCFNumberFloat64Type, &d));
        }
    case 0x3: {
        // Any double fits here; a time with no calendar date in the XML form (not finite, or
        // past the years it carries) is no property-list date.
        if (marker != 0x33 || !Unsigned(at + 1, 8, bits)) return nullptr;
        const double time = std::bit_cast<double>(bits);
        return CanFormatISODate(time) ? Ref(CFDateCreate(nullptr, time)) : nullptr;
    }
    case 0x4:
        if (!Length(at, marker, count) || !Fits(at, count, 1)) return nullptr;
        return myBuilder.Data(myBytes + at, size_t(count));
    case 0x5:
    case 0x6:
        if (!Length(at, marker, count)) return nullptr;
        return String(at, count, marker >> 4 == 0x6);
    case 0xA:
    case 0xD:
        if (!Length(at, marker, count)) return nullptr;
        return Container(at, count, marker >> 4 == 0xD, depth);
    default:  // UIDs, sets and unknown markers are no property-list values
        return nullptr;
    }
}

// Immutable objects are shared between references; mutable ones are made afresh.
bool BinaryReader::Cacheable(uint8_t marker) const {
    switch (marker >> 4) {
    case 0x4:
    case 0x5:
    case 0x6:
        return !myBuilder.MutableLeaves();
    case 0xA:
    case 0xD:
        return !myBuilder.MutableContainers();
    default:
        return true;
    }
}

Ref BinaryReader::Object(uint64_t index, int depth) {
    size_t at;
    if (index >= myCount || depth > kMaxDepth || myBudget == 0 || !Offset(index, at) ||
        std::find(myActive.begin(), myActive.end(), at) != myActive.end())
        return nullptr;
    --myBudget;
    if (auto cached = myCache.find(at); cached != myCache.end()) return Ref(CFRetain(cached->second.get()));
    myActive.push_back(at);
    Ref object = Parse(at, depth);
    myActive.pop_back();
    if (object && Cacheable(myBytes[at])) myCache.emplace(at, Ref(CFRetain(object.get())));
    return object;
}

Ref BinaryReader::Read() {
    if (myLength < 8 + 1 + kTrailerSize || std::memcmp(myBytes, "bplist00", 8) != 0) return nullptr;
    const UInt8 *trailer = myBytes + myLength - kTrailerSize;
    auto big = [&](size_t at) {
        uint64_t v = 0;
        for (size_t i = 0; i < 8; ++i) v = v << 8 | trailer[at + i];
        return v;
    };
    myOffsetSize = trailer[6];
    myRefSize = trailer[7];
    myCount = big(8);
    uint64_t top = big(16), table = big(24);
    const size_t tableLimit = myLength - kTrailerSize;
    if (myOffsetSize < 1 || myOffsetSize > 8 || myRefSize < 1 || myRefSize > 8 || myCount == 0 || top >= myCount ||
        table < 9 || table > tableLimit || myCount > (tableLimit - table) / myOffsetSize)
        return nullptr;
    myObjectsEnd = size_t(table);
    return Object(top, 0);
}

}  // namespace

Ref ReadBinary(const UInt8 *bytes, size_t length, const Builder &builder) {
    return BinaryReader(bytes, length, builder).Read();
}

}  // namespace cf::plist
