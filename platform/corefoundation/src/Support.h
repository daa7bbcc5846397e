// Helpers shared by the kinds of objects: hashing (CFHash must agree with CFEqual) and ranges.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <cstddef>
#include <cstdint>

namespace cf {

// FNV-1a over a byte range.
inline CFHashCode HashBytes(const void *bytes, size_t length, CFHashCode seed = 14695981039346656037ULL) {
    auto *p = static_cast<const unsigned char *>(bytes);
    CFHashCode h = seed;
    for (size_t i = 0; i < length; ++i) {
        h ^= p[i];
        h *= 1099511628211ULL;
    }
    return h;
}

// A range is valid when it lies inside [0, count].
inline bool ValidRange(CFRange range, CFIndex count) {
    return range.location >= 0 && range.length >= 0 && range.location <= count &&
           range.length <= count - range.location;
}

}  // namespace cf
