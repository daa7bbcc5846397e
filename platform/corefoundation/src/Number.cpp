/*
 * Stores numbers as a kind plus either a 128-bit integer or a double, and converts between them
 * for the public CFNumber calls. Creation maps each public type to its canonical storage type
 * through Canonical and widens the value it reads. Reading converts back through ToInteger or
 * ToReal and reports whether the result is exact. Comparison, equality and hashing work on values
 * rather than kinds, so an integer and a real of equal value compare equal and hash alike.
 */
#include "Constant.h"
#include "NumberInternal.h"
#include "Support.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using cf::As;

namespace {

// The signed 64-bit bounds, held as 128-bit values so integers past them compare directly.
constexpr __int128 kInt64Min = std::numeric_limits<int64_t>::min();
constexpr __int128 kInt64Max = std::numeric_limits<int64_t>::max();

// The storage type behind each public type on this 64-bit platform.
CFNumberType Canonical(CFNumberType type) {
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return kCFNumberSInt8Type;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return kCFNumberSInt16Type;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return kCFNumberSInt32Type;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
        return kCFNumberSInt64Type;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return kCFNumberFloat32Type;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
        return kCFNumberFloat64Type;
    default:
        // An unknown type gives 0, which every caller here treats as failure.
        return 0;
    }
}

// memcpy reads the value even when the pointer is not aligned for T.
template <class T> T Load(const void *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Exact comparison of an integer with a double; NaN sorts below every number.
int CompareIntReal(__int128 i, double d) {
    // With NaN the integer counts as greater, so NaN sorts below every number.
    if (std::isnan(d)) return 1;
    // Every __int128 lies in [-2^127, 2^127), so a real at or past these bounds decides the answer
    // alone and the cast below cannot overflow.
    const double limit = std::ldexp(1.0, 127);
    if (d >= limit) return -1;
    if (d < -limit) return 1;
    double whole = std::floor(d);
    auto w = static_cast<__int128>(whole);
    if (i != w) return i < w ? -1 : 1;
    // Same whole part: a real with a fraction is the larger. For i = 3 and d = 3.5, whole is 3, w
    // equals i, d > whole, so -1.
    return d > whole ? -1 : 0;
}

int CompareReals(double a, double b) {
    // Two NaNs are equal and a NaN is below any other real, matching CompareIntReal.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) ? (std::isnan(b) ? 0 : -1) : 1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

int Compare(const __CFNumber &a, const __CFNumber &b) {
    if (!a.IsFloat() && !b.IsFloat()) return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    if (a.IsFloat() && b.IsFloat()) return CompareReals(a.real, b.real);
    // CompareIntReal takes the integer first, so its sign is flipped when the real is the first
    // operand.
    return a.IsFloat() ? -CompareIntReal(b.integer, a.real) : CompareIntReal(a.integer, b.real);
}

// To a signed integer of type T: a real is truncated toward zero and clamped to T's range
// (NaN gives 0); a 64-bit integer is cut to T's width; a wider integer is clamped.
template <class T> bool ToInteger(const __CFNumber &n, void *out) {
    constexpr T lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
    T v;
    bool exact;
    if (n.IsFloat()) {
        double d = n.real;
        // Clamping before the cast keeps it defined: for int8_t digits is 7, so 300.7 becomes 127,
        // while -3.9 truncates to -3.
        if (std::isnan(d))
            v = 0;
        else if (d <= double(lo))
            v = lo;
        else if (d >= std::ldexp(1.0, std::numeric_limits<T>::digits))
            v = hi;
        else
            v = static_cast<T>(d);
        // Exact only when the result equals the real: for -3.9 the result -3 differs from the
        // whole part -4, so false.
        exact = CompareIntReal(v, d) == 0;
    } else {
        // A value inside the 64-bit range is cut, not clamped: 300 into int8_t gives 44 (300 -
        // 256); only values past that range clamp to lo or hi.
        if (n.integer < kInt64Min)
            v = lo;
        else if (n.integer > kInt64Max)
            v = hi;
        else
            v = static_cast<T>(static_cast<int64_t>(n.integer));
        // Compared in 128 bits, so any cut or clamp shows as false.
        exact = v == n.integer;
    }
    std::memcpy(out, &v, sizeof v);
    return exact;
}

template <class T> bool ToReal(const __CFNumber &n, void *out) {
    T v;
    bool exact;
    if (n.IsFloat()) {
        v = static_cast<T>(n.real);
        // NaN converts to NaN and counts as exact although it never equals itself.
        exact = std::isnan(n.real) || double(v) == n.real;
    } else {
        v = static_cast<T>(n.integer);
        // Rounding is found by comparing back exactly: 2^24 + 1 into float gives 2^24, so false.
        exact = CompareIntReal(n.integer, double(v)) == 0;
    }
    std::memcpy(out, &v, sizeof v);
    return exact;
}

CFHashCode HashInteger(__int128 i) { return cf::HashBytes(&i, sizeof i); }

cf::Constant<__CFNumber> nanNumber(kCFNumberFloat64Type, std::numeric_limits<double>::quiet_NaN());
cf::Constant<__CFNumber> positiveInfinity(kCFNumberFloat64Type, std::numeric_limits<double>::infinity());
cf::Constant<__CFNumber> negativeInfinity(kCFNumberFloat64Type, -std::numeric_limits<double>::infinity());

}  // namespace

bool __CFNumber::Equal(const CFObject &other) const {
    return Compare(*this, static_cast<const __CFNumber &>(other)) == 0;
}

// Equal numbers of different kinds hash alike: integral reals hash as their integer.
CFHashCode __CFNumber::Hash() const {
    if (!IsFloat()) return HashInteger(integer);
    // Every NaN gets the same hash, since Compare treats any two NaNs as equal.
    if (std::isnan(real)) return 0x7ff8;
    // Only integral reals below 2^127 in magnitude can be cast; -0.0 passes and hashes as integer
    // 0, like 0.0.
    if (real == std::floor(real) && std::fabs(real) < std::ldexp(1.0, 127))
        return HashInteger(static_cast<__int128>(real));
    // A real with a fraction equals no integer, so its own bytes are hashed.
    return cf::HashBytes(&real, sizeof real);
}

std::string __CFNumber::Describe() const {
    char text[64];
    if (IsFloat()) {
        // to_chars without a format writes the shortest text that reads back as the same double.
        auto r = std::to_chars(text, text + sizeof text, real);
        return std::string(text, r.ptr);
    }
    // Negating as unsigned keeps the most negative __int128 in range.
    unsigned __int128 magnitude = integer < 0 ? -static_cast<unsigned __int128>(integer) : integer;
    char *p = text + sizeof text;
    // Digits are written backwards from the buffer's end; 64 chars hold the 39 digits and sign of
    // the widest value.
    do {
        *--p = char('0' + int(magnitude % 10));
        magnitude /= 10;
    } while (magnitude);
    if (integer < 0) *--p = '-';
    return std::string(p, text + sizeof text);
}

namespace cf {

CFNumberRef CreateInteger(__int128 value) {
    bool fits = value >= kInt64Min && value <= kInt64Max;
    return new __CFNumber(fits ? CFNumberType(kCFNumberSInt64Type) : __CFNumber::kSInt128Type, value);
}

}  // namespace cf

extern "C" {

const CFNumberRef kCFNumberPositiveInfinity = &positiveInfinity.object;
const CFNumberRef kCFNumberNegativeInfinity = &negativeInfinity.object;
const CFNumberRef kCFNumberNaN = &nanNumber.object;

CFTypeID CFNumberGetTypeID(void) { return cf::kTypeNumber; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void *valuePtr) {
    CFNumberType canonical = Canonical(theType);
    // An unknown type or a null pointer makes no number.
    if (!canonical || !valuePtr) return nullptr;
    switch (canonical) {
    case kCFNumberSInt8Type:
        return new __CFNumber(canonical, __int128(Load<int8_t>(valuePtr)));
    case kCFNumberSInt16Type:
        return new __CFNumber(canonical, __int128(Load<int16_t>(valuePtr)));
    case kCFNumberSInt32Type:
        return new __CFNumber(canonical, __int128(Load<int32_t>(valuePtr)));
    case kCFNumberSInt64Type:
        return new __CFNumber(canonical, __int128(Load<int64_t>(valuePtr)));
    case kCFNumberFloat32Type:
        // A float is widened to double for storage but keeps the Float32 kind.
        return new __CFNumber(canonical, double(Load<float>(valuePtr)));
    default:
        return new __CFNumber(canonical, Load<double>(valuePtr));
    }
}

CFNumberType CFNumberGetType(CFNumberRef number) {
    auto *n = As<__CFNumber>(number);
    if (!n) return 0;
    // 128-bit values are reported as SInt64, so CFNumberGetByteSize gives 8 for them.
    return n->type == __CFNumber::kSInt128Type ? CFNumberType(kCFNumberSInt64Type) : n->type;
}

CFIndex CFNumberGetByteSize(CFNumberRef number) {
    switch (CFNumberGetType(number)) {
    case kCFNumberSInt8Type:
        return 1;
    case kCFNumberSInt16Type:
        return 2;
    case kCFNumberSInt32Type:
    case kCFNumberFloat32Type:
        return 4;
    // 0 comes from CFNumberGetType for a null or non-number argument.
    case 0:
        return 0;
    default:
        return 8;
    }
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    auto *n = As<__CFNumber>(number);
    return n && n->IsFloat();
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr) {
    auto *n = As<__CFNumber>(number);
    // The value is written even when the conversion loses information; the return says only
    // whether it was exact.
    if (!n || !valuePtr) return false;
    switch (Canonical(theType)) {
    case kCFNumberSInt8Type:
        return ToInteger<int8_t>(*n, valuePtr);
    case kCFNumberSInt16Type:
        return ToInteger<int16_t>(*n, valuePtr);
    case kCFNumberSInt32Type:
        return ToInteger<int32_t>(*n, valuePtr);
    case kCFNumberSInt64Type:
        return ToInteger<int64_t>(*n, valuePtr);
    case kCFNumberFloat32Type:
        return ToReal<float>(*n, valuePtr);
    case kCFNumberFloat64Type:
        return ToReal<double>(*n, valuePtr);
    default:
        return false;
    }
}

CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber, void *) {
    auto *a = As<__CFNumber>(number);
    auto *b = As<__CFNumber>(otherNumber);
    // A null sorts below a number, and two nulls are equal.
    if (!a || !b) return a ? kCFCompareGreaterThan : (b ? kCFCompareLessThan : kCFCompareEqualTo);
    // Compare's -1, 0 and 1 are the values of CFComparisonResult.
    return Compare(*a, *b);
}

}  // extern "C"
