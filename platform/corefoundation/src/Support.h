// Helpers shared by the kinds of objects: hashing (CFHash must agree with CFEqual) and ranges.
#pragma once

#include "Runtime.h"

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

// The object as the kind T when it was made in its mutable form, else null: the mutating
// calls leave immutable objects as they are.
template <class T> T *AsMutable(CFTypeRef ref) {
    T *o = As<T>(ref);
    return (o && o->IsMutable()) ? o : nullptr;
}

}  // namespace cf
