// Numbers keep their kind and convert between kinds: a lossy conversion answers false and
// still stores the converted value; reals are truncated and clamped, integers cut to width.
#include "CFTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace cftest;

namespace {

// Passes the address of a value of type T, so T must match the storage the CFNumberType names.
template <class T> Ref<CFNumberRef> Make(CFNumberType type, T value) {
    return Ref<CFNumberRef>(CFNumberCreate(nullptr, type, &value));
}

// A number past the signed 64-bit range can only come from a property list.
Ref<CFNumberRef> UInt64Max() {
    // The parsed value is 2^64 − 1. It is released from the generic Ref and rewrapped as a number,
    // which assumes the parse yields a number; the caller checks only for null.
    Ref<> n = Parse("<plist><integer>18446744073709551615</integer></plist>");
    return Ref<CFNumberRef>(static_cast<CFNumberRef>(n.release()));
}

struct Got {
    bool exact;
    double value;  // every expected value below is exact as a double
};

// Reads into a zeroed, 16-byte aligned buffer big enough for any type, then widens what was
// written to double. The default branch treats every other type, such as kCFNumberDoubleType and
// kCFNumberFloat64Type, as a double.
Got Read(CFNumberRef number, CFNumberType type) {
    alignas(16) unsigned char buffer[16] = {};
    bool exact = CFNumberGetValue(number, type, buffer);
    double value;
    switch (type) {
    case kCFNumberSInt8Type:
        value = *reinterpret_cast<int8_t *>(buffer);
        break;
    case kCFNumberSInt16Type:
        value = *reinterpret_cast<int16_t *>(buffer);
        break;
    case kCFNumberSInt32Type:
        value = *reinterpret_cast<int32_t *>(buffer);
        break;
    case kCFNumberSInt64Type:
        // An int64 needs an explicit conversion, and large values round to the nearest double.
        value = double(*reinterpret_cast<int64_t *>(buffer));
        break;
    case kCFNumberFloat32Type:
        value = *reinterpret_cast<float *>(buffer);
        break;
    default:
        value = *reinterpret_cast<double *>(buffer);
        break;
    }
    return {exact, value};
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Numbers, ConversionsBetweenKinds) {
    Pool keep;
    // The pool keeps every number alive until the test ends, so the cases can hold plain refs.
    CFNumberRef big = keep(UInt64Max());
    ASSERT_TRUE(big);
    // Worked values: 300 cut to 8 bits is 300 − 256 = 44, and −129 becomes −129 + 256 = 127.
    // 16777217 is 2^24 + 1, which a float cannot hold, so it rounds to 2^24. INT64_MAX as a double
    // rounds up to 2^63, and 2^64 − 1 rounds to 2^64. Reals truncate, so 2.75 gives 2 and −2.75
    // gives −2; out-of-range reals clamp, so 128.0 as SInt8 gives 127.
    struct Case {
        const char *what;
        CFNumberRef number;
        CFNumberType to;
        double expected;
        bool exact;
    } cases[] = {
        {"int to narrower int", keep(Int64(42)), kCFNumberSInt8Type, 42, true},
        {"int to double", keep(Int64(-42)), kCFNumberDoubleType, -42, true},
        {"int to float", keep(Make<SInt32>(kCFNumberSInt32Type, 16777216)), kCFNumberFloat32Type, 16777216, true},
        {"int past float precision", keep(Make<SInt32>(kCFNumberSInt32Type, 16777217)), kCFNumberFloat32Type, 16777216,
         false},
        {"int past 8 bits is cut", keep(Int64(300)), kCFNumberSInt8Type, 44, false},
        {"negative int past 8 bits is cut", keep(Int64(-129)), kCFNumberSInt8Type, 127, false},
        {"2^53 + 1 as double", keep(Int64((SInt64(1) << 53) + 1)), kCFNumberDoubleType, 9007199254740992.0, false},
        {"largest int as double", keep(Int64(INT64_MAX)), kCFNumberDoubleType, 9223372036854775808.0, false},
        {"real truncates toward zero", keep(Double(2.75)), kCFNumberSInt32Type, 2, false},
        {"negative real truncates toward zero", keep(Double(-2.75)), kCFNumberSInt32Type, -2, false},
        {"whole real is exact", keep(Double(3.0)), kCFNumberSInt16Type, 3, true},
        {"real above the range clamps", keep(Double(1e20)), kCFNumberSInt64Type, 9223372036854775807.0, false},
        {"real below the range clamps", keep(Double(-1e20)), kCFNumberSInt32Type, INT32_MIN, false},
        {"real just past 8 bits clamps", keep(Double(128.0)), kCFNumberSInt8Type, 127, false},
        {"infinity clamps", keep(Double(kInf)), kCFNumberSInt16Type, INT16_MAX, false},
        {"NaN as int is 0", keep(Double(kNaN)), kCFNumberSInt32Type, 0, false},
        {"double to float loses digits", keep(Double(0.1)), kCFNumberFloat32Type, double(0.1f), false},
        {"double past float range", keep(Double(1e40)), kCFNumberFloat32Type, kInf, false},
        {"float to double", keep(Make<float>(kCFNumberFloat32Type, 1.5f)), kCFNumberFloat64Type, 1.5, true},
        {"infinity to float", keep(Double(-kInf)), kCFNumberFloat32Type, -kInf, true},
        {"unsigned 64-bit as signed clamps", big, kCFNumberSInt64Type, 9223372036854775807.0, false},
        {"unsigned 64-bit as double", big, kCFNumberDoubleType, 18446744073709551616.0, false},
    };
    // exact must be false for every lossy case, yet the converted value is still written and is
    // compared as well.
    for (const Case &c : cases) {
        Got got = Read(c.number, c.to);
        EXPECT_EQ(got.exact, c.exact) << c.what;
        EXPECT_EQ(got.value, c.expected) << c.what;
    }
}

TEST(Numbers, NaNStaysNaNAsReal) {
    for (CFNumberType to : {kCFNumberFloat64Type, kCFNumberFloat32Type}) {
        // NaN stays NaN in both real widths and counts as exact.
        Got got = Read(kCFNumberNaN, to);
        EXPECT_TRUE(got.exact);
        EXPECT_TRUE(std::isnan(got.value));
    }
    EXPECT_EQ(Read(kCFNumberPositiveInfinity, kCFNumberDoubleType).value, kInf);
    EXPECT_EQ(Read(kCFNumberNegativeInfinity, kCFNumberDoubleType).value, -kInf);
    EXPECT_TRUE(CFNumberIsFloatType(kCFNumberNaN));
}

TEST(Numbers, IntegersSurviveADoubleAndBack) {
    // Every value has magnitude at most 2^53, so the double holds it exactly and the trip back
    // reports exact; 4294967295 is 2^32 − 1.
    for (SInt64 v : {SInt64(0), SInt64(-1), SInt64(4294967295), SInt64(1) << 53, -(SInt64(1) << 53)}) {
        double d = Read(Int64(v), kCFNumberDoubleType).value;
        Got back = Read(Double(d), kCFNumberSInt64Type);
        EXPECT_TRUE(back.exact) << v;
        EXPECT_EQ(SInt64(back.value), v);
    }
}

TEST(Numbers, KindsAreReportedAsTheirStorageType) {
    struct Case {
        CFNumberType made, reported;
        CFIndex size;
        bool isFloat;
    } cases[] = {
        {kCFNumberCharType, kCFNumberSInt8Type, 1, false},     {kCFNumberShortType, kCFNumberSInt16Type, 2, false},
        {kCFNumberIntType, kCFNumberSInt32Type, 4, false},     {kCFNumberLongType, kCFNumberSInt64Type, 8, false},
        {kCFNumberCFIndexType, kCFNumberSInt64Type, 8, false}, {kCFNumberFloatType, kCFNumberFloat32Type, 4, true},
        {kCFNumberCGFloatType, kCFNumberFloat64Type, 8, true}};
    // An 8-byte zeroed buffer serves any listed type. Each created type is expected to report its
    // fixed-width storage type, with long and CFIndex taking 8 bytes.
    for (const Case &c : cases) {
        alignas(8) unsigned char zero[8] = {};
        Ref<CFNumberRef> n(CFNumberCreate(nullptr, c.made, zero));
        EXPECT_EQ(CFNumberGetType(n), c.reported) << c.made;
        EXPECT_EQ(CFNumberGetByteSize(n), c.size) << c.made;
        EXPECT_EQ(CFNumberIsFloatType(n), c.isFloat) << c.made;
    }
    // Even the number above the signed range reports kCFNumberSInt64Type.
    EXPECT_EQ(CFNumberGetType(UInt64Max()), kCFNumberSInt64Type);
    // 99 is not a number type, so creation is expected to fail.
    EXPECT_FALSE(Ref<CFNumberRef>(CFNumberCreate(nullptr, 99, "12345678")));
}

TEST(Numbers, CompareByValueAcrossKinds) {
    Pool keep;
    struct Case {
        CFNumberRef a, b;
        CFComparisonResult result;
    } cases[] = {
        {keep(Int64(1)), keep(Double(1.5)), kCFCompareLessThan},
        {keep(Double(2.0)), keep(Int64(2)), kCFCompareEqualTo},
        {keep(Int64(INT64_MAX)), keep(Double(9223372036854775808.0)), kCFCompareLessThan},
        {keep(UInt64Max()), keep(Int64(INT64_MAX)), kCFCompareGreaterThan},
        {kCFNumberNaN, keep(Double(-kInf)), kCFCompareLessThan},
        {keep(Int64(-3)), keep(Double(-3.5)), kCFCompareGreaterThan},
    };
    // Each pair is checked both ways; negating works because the results are −1, 0 and 1.
    // INT64_MAX is less than 2^63 only when compared without first rounding it to a double, and
    // NaN is expected to sort below −infinity.
    for (const Case &c : cases) {
        EXPECT_EQ(CFNumberCompare(c.a, c.b, nullptr), c.result);
        EXPECT_EQ(CFNumberCompare(c.b, c.a, nullptr), -c.result);
    }
}

}  // namespace
