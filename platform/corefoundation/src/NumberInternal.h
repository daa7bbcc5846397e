// Numbers inside the library. A number keeps its kind (the canonical type of the type it
// was made with) and its value as a 128-bit integer or a double, so that unsigned 64-bit
// values read from property lists survive.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFNumber.h>

struct __CFNumber final : cf::CFObject {
    static constexpr CFTypeID kType = cf::kTypeNumber;
    // Kept for values past the signed 64-bit range; reported as kCFNumberSInt64Type.
    static constexpr CFNumberType kSInt128Type = 17;

    __CFNumber(CFNumberType canonicalType, __int128 value) : CFObject(kType), type(canonicalType), integer(value) {}
    __CFNumber(CFNumberType canonicalType, double value) : CFObject(kType), type(canonicalType), real(value) {}

    bool IsFloat() const { return type == kCFNumberFloat32Type || type == kCFNumberFloat64Type; }
    bool Equal(const CFObject &other) const override;
    CFHashCode Hash() const override;
    std::string Describe() const override;

    const CFNumberType type;
    const __int128 integer = 0;
    const double real = 0;
};

namespace cf {

// A new integer number: kCFNumberSInt64Type when the value fits, else a 128-bit one.
CFNumberRef CreateInteger(__int128 value);

}  // namespace cf
