/*
 * Implements data objects as a byte vector plus a mutability flag fixed at creation. Creation and
 * copying always copy the bytes. Edits reach the vector only through AsMutable, and appending and
 * deleting are expressed as calls to CFDataReplaceBytes, so range and argument checks live in one
 * place. Invalid arguments make functions return null or zero, or do nothing.
 */
#include "Runtime.h"
#include "Support.h"

#include <CoreFoundation/CFData.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using cf::As;

struct __CFData final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeData;
    __CFData(std::vector<UInt8> b, bool mutableData) : CFObject(kType), bytes(std::move(b)), isMutable(mutableData) {}

    // Two data objects are equal when their byte sequences are identical, length included.
    bool Equal(const CFObject &other) const override { return bytes == static_cast<const __CFData &>(other).bytes; }
    bool IsMutable() const override { return isMutable; }
    // The length and the first 80 bytes: cheap for large data, still consistent with Equal.
    CFHashCode Hash() const override {
        // Two 100-byte values that differ only after byte 80 get the same hash, yet Equal still
        // tells them apart.
        return cf::HashBytes(bytes.data(), std::min<size_t>(bytes.size(), 80), bytes.size());
    }

    std::vector<UInt8> bytes;
    const bool isMutable;
};

namespace {

std::vector<UInt8> Bytes(const UInt8 *bytes, CFIndex length) {
    // A length of zero or less, or a null pointer, gives an empty vector.
    if (length <= 0 || !bytes) return {};
    return std::vector<UInt8>(bytes, bytes + length);
}

}  // namespace

extern "C" {

CFTypeID CFDataGetTypeID(void) { return cf::kTypeData; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8 *bytes, CFIndex length) {
    // A negative length, or a nonzero length with no bytes, yields null; a length of zero makes
    // empty data.
    if (length < 0 || (length && !bytes)) return nullptr;
    return new __CFData(Bytes(bytes, length), false);
}

// The bytes are copied and the caller's buffer freed at once, as ownership passed to us.
CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex length,
                                      CFAllocatorRef bytesDeallocator) {
    CFDataRef data = CFDataCreate(alloc, bytes, length);
    // Passing kCFAllocatorNull means the caller keeps its buffer; any other deallocator makes the
    // buffer be released with std::free, so it must have come from malloc.
    if (data && bytesDeallocator != kCFAllocatorNull) std::free(const_cast<UInt8 *>(bytes));
    return data;
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef theData) {
    auto *d = As<__CFData>(theData);
    // A copy is always immutable, even when the source is mutable.
    return d ? new __CFData(d->bytes, false) : nullptr;
}

// The capacity is a hint on the platform; data here grows as needed.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex) { return new __CFData({}, true); }

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef theData) {
    auto *d = As<__CFData>(theData);
    return d ? new __CFData(d->bytes, true) : nullptr;
}

CFIndex CFDataGetLength(CFDataRef theData) {
    auto *d = As<__CFData>(theData);
    return d ? CFIndex(d->bytes.size()) : 0;
}

const UInt8 *CFDataGetBytePtr(CFDataRef theData) {
    auto *d = As<__CFData>(theData);
    return d ? d->bytes.data() : nullptr;
}

UInt8 *CFDataGetMutableBytePtr(CFMutableDataRef theData) {
    // A null result comes back for immutable data, so callers cannot write through it.
    auto *d = cf::AsMutable<__CFData>(theData);
    return d ? d->bytes.data() : nullptr;
}

void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8 *buffer) {
    auto *d = As<__CFData>(theData);
    if (!d || !buffer || !cf::ValidRange(range, CFIndex(d->bytes.size()))) return;
    std::memcpy(buffer, d->bytes.data() + range.location, size_t(range.length));
}

void CFDataSetLength(CFMutableDataRef theData, CFIndex length) {
    auto *d = cf::AsMutable<__CFData>(theData);
    // A longer length appends zero bytes, and a shorter length truncates.
    if (d && length >= 0) d->bytes.resize(size_t(length), 0);
}

void CFDataIncreaseLength(CFMutableDataRef theData, CFIndex extraLength) {
    auto *d = cf::AsMutable<__CFData>(theData);
    // An extra length of zero or less leaves the data as it is.
    if (d && extraLength > 0) d->bytes.resize(d->bytes.size() + size_t(extraLength), 0);
}

void CFDataAppendBytes(CFMutableDataRef theData, const UInt8 *bytes, CFIndex length) {
    // Appending replaces the empty range at the end of the data.
    CFDataReplaceBytes(theData, CFRangeMake(CFDataGetLength(theData), 0), bytes, length);
}

void CFDataReplaceBytes(CFMutableDataRef theData, CFRange range, const UInt8 *newBytes, CFIndex newLength) {
    auto *d = cf::AsMutable<__CFData>(theData);
    if (!d || !cf::ValidRange(range, CFIndex(d->bytes.size())) || newLength < 0 || (newLength && !newBytes)) return;
    std::vector<UInt8> replacement = Bytes(newBytes, newLength);  // the bytes may lie inside the data itself
    auto at = d->bytes.begin() + range.location;
    // erase returns the position where the range began, and the replacement is inserted there; for
    // "abcdef", range {1,2} and "XYZ", the result is "aXYZdef".
    d->bytes.insert(d->bytes.erase(at, at + range.length), replacement.begin(), replacement.end());
}

// Deleting replaces the range with nothing.
void CFDataDeleteBytes(CFMutableDataRef theData, CFRange range) { CFDataReplaceBytes(theData, range, nullptr, 0); }

}  // extern "C"
