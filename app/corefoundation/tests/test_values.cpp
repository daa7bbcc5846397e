// Round trips between the framework's values and Core Foundation's: numbers, dates, strings
// and data. Runs with TZ at GMT+5:30 so that the local clock differs from GMT.
#include <CFBoolean.h>
#include <CFData.h>
#include <CFDate.h>
#include <CFMutableData.h>
#include <CFMutableString.h>
#include <CFNull.h>
#include <CFNumber.h>
#include <CFString.h>

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFPrivate.h>

#include <Errors.h>
#include <SoftLink.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace CoreFoundation;
using framework::MemoryBlock;
using framework::Variant;

namespace {

constexpr double kInterval1904 = 3061152000.0;

framework::Date DateAt(double gmtSecondsSince1904, double offsetHours) {
    framework::Date date;
    date.SetGMTOffset(0);
    date.SetTotalSeconds(gmtSecondsSince1904);
    date.SetGMTOffset(offsetHours);
    return date;
}

double GMTSeconds(framework::Date date) {
    date.SetGMTOffset(0);
    return date.TotalSeconds();
}

std::vector<uint8_t> Bytes(const MemoryBlock &block) { return {block.Data(), block.Data() + block.Size()}; }

MemoryBlock BlockOf(const std::vector<uint8_t> &bytes) {
    MemoryBlock block(static_cast<int32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), block.Data());
    return block;
}

}  // namespace

TEST(CFNumber, RoundTripsEveryKind) {
    struct Case {
        Variant in;
        Variant out;  // Value answers floats widened to double
        bool isFloat;
        int32_t type;
    };
    const float single = 1.5f;
    const Case cases[] = {
        {int32_t{42}, int32_t{42}, false, kCFNumberSInt32Type},
        {int32_t{-2147483647 - 1}, int32_t{-2147483647 - 1}, false, kCFNumberSInt32Type},
        {int64_t{1} << 40, int64_t{1} << 40, false, kCFNumberSInt64Type},
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min(), false, kCFNumberSInt64Type},
        {2.5, 2.5, true, kCFNumberFloat64Type},
        {single, 1.5, true, kCFNumberFloat32Type},
        {-0.0, -0.0, true, kCFNumberFloat64Type},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), true, kCFNumberFloat64Type},
        {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), true, kCFNumberFloat64Type},
    };
    for (const Case &c : cases) {
        CFNumber number(c.in);
        EXPECT_EQ(number.Value(), c.out);
        EXPECT_EQ(number.IsFloat(), c.isFloat);
        EXPECT_EQ(number.Type(), c.type);
    }
    CFNumber answer(int32_t{42});
    EXPECT_EQ(answer.IntegerValue(), 42);
    EXPECT_EQ(answer.DoubleValue(), 42.0);
    EXPECT_EQ(answer.Int64Value(), 42);
    EXPECT_EQ(CFNumber(int64_t{1} << 40).Int64Value(), int64_t{1} << 40);
}

TEST(CFNumber, NaNStaysNaN) {
    const Variant value = CFNumber(std::nan("")).Value();
    ASSERT_EQ(value.Type(), Variant::Kind::Double);
    EXPECT_TRUE(std::isnan(value.Value<double>()));
}

TEST(CFNumber, ReadsLongTypesAs64Bits) {
    const long big = 1L << 40;
    const auto number = CFType::NewObject(CFNumberCreate(nullptr, kCFNumberLongType, &big), true, 0);
    EXPECT_EQ(std::dynamic_pointer_cast<CFNumber>(number)->Value(), Variant(int64_t{1} << 40));
}

TEST(CFNumber, SpecialValuesAreTheLibrarysConstants) {
    ASSERT_NE(CFNumber::NaN(), nullptr);
    EXPECT_EQ(CFNumber::NaN(), CFNumber::NaN());
    EXPECT_EQ(CFNumber::NaN()->Reference(), kCFNumberNaN);
    EXPECT_TRUE(CFNumber::NaN()->IsFloat());
    const double nan = CFNumber::NaN()->DoubleValue();
    EXPECT_NE(nan, nan);
    EXPECT_EQ(CFNumber::PositiveInfinity()->Reference(), kCFNumberPositiveInfinity);
    EXPECT_EQ(CFNumber::PositiveInfinity()->DoubleValue(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(CFNumber::NegativeInfinity()->DoubleValue(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(CFNumber::NegativeInfinity(), CFNumber::NegativeInfinity());
}

TEST(CFNumber, OtherKindsAreATypeMismatchEvenWithoutTheLibrary) {
    framework::HiddenFunction hidden("Carbon.framework", "CFNumberCreate");
    for (const Variant &value : {Variant("12"), Variant(true), Variant()})
        EXPECT_THROW(CFNumber{value}, framework::TypeMismatchException);
    EXPECT_THROW(CFNumber{int32_t{1}}, framework::FunctionNotFoundException);
}

TEST(CFNumber, AWrapperOfNothingAnswersZeroAndNil) {
    CFNumber empty(nullptr, false);
    EXPECT_EQ(empty.IntegerValue(), 0);
    EXPECT_EQ(empty.DoubleValue(), 0.0);
    EXPECT_EQ(empty.Int64Value(), 0);
    EXPECT_EQ(empty.Type(), 0);
    EXPECT_FALSE(empty.IsFloat());
    EXPECT_TRUE(empty.Value().IsNil());
}

TEST(CFDate, ConvertsAcrossThe1904And2001Epochs) {
    struct Case {
        double gmtSeconds;  // since 1904
        double offset;      // hours
        double absolute;    // since 2001
    };
    const Case cases[] = {
        {0, 0, -kInterval1904},                 // 1 January 1904
        {kInterval1904, 0, 0},                  // 1 January 2001
        {kInterval1904, -5, 0},                 // the same moment on another clock
        {kInterval1904 + 1.0e8, 5.5, 1.0e8},
        {kInterval1904 - 86400.25, 9, -86400.25},
        {4.0e9, -11, 4.0e9 - kInterval1904},
    };
    for (const Case &c : cases) {
        CFDate date(DateAt(c.gmtSeconds, c.offset));
        EXPECT_DOUBLE_EQ(date.AbsoluteTime(), c.absolute);
        const std::optional<framework::Date> back = static_cast<std::optional<framework::Date>>(date);
        ASSERT_TRUE(back);
        EXPECT_NEAR(GMTSeconds(*back), c.gmtSeconds, 1e-6);
        EXPECT_DOUBLE_EQ(back->GMTOffset(), 5.5);  // the local clock of this test
    }
}

TEST(CFDate, AbsoluteTimeZeroIsNewYear2001) {
    const auto date = static_cast<std::optional<framework::Date>>(CFDate(0.0));
    ASSERT_TRUE(date);
    EXPECT_DOUBLE_EQ(GMTSeconds(*date), kInterval1904);
    EXPECT_DOUBLE_EQ(date->TotalSeconds(), kInterval1904 + 5.5 * 3600);
}

TEST(CFDate, NoDateMeansNow) {
    const double before = CFAbsoluteTimeGetCurrent();
    CFDate now(std::nullopt);
    const double after = CFAbsoluteTimeGetCurrent();
    EXPECT_GE(now.AbsoluteTime(), before - 0.01);
    EXPECT_LE(now.AbsoluteTime(), after + 0.01);
    EXPECT_FALSE(static_cast<std::optional<framework::Date>>(CFDate(nullptr, false)));
}

TEST(CFString, TextsKeepEveryCharacter) {
    const QString texts[] = {QString(), "abc", "Grüße aus Köln", "東京", "\U0001F600 smile", QString("a") + QChar(0) + "b"};
    for (const QString &text : texts) {
        CFString string(text);
        EXPECT_EQ(string.StringValue(), text);
        EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(string.Reference())), text.size());
    }
}

TEST(CFString, KeepsAStringAfterTheValueIsDropped) {
    std::unique_ptr<CFString> string;
    {
        framework::CFStringRef value(QString("kept"));
        string = std::make_unique<CFString>(value);
        EXPECT_EQ(CFGetRetainCount(value.Get()), 2);
    }
    EXPECT_EQ(string->RefCount(), 1);
    EXPECT_EQ(string->StringValue(), QString("kept"));
    const auto value = static_cast<framework::CFStringRef>(*string);
    EXPECT_EQ(string->RefCount(), 2);
}

TEST(CFMutableString, ChangesInPlace) {
    CFMutableString string("abc");
    EXPECT_TRUE(_CFIsMutable(string.Reference()));
    string.Append("def");
    EXPECT_EQ(string.StringValue(), QString("abcdef"));
    string.ToUppercase();
    EXPECT_EQ(string.StringValue(), QString("ABCDEF"));
    string.ToLowercase();
    EXPECT_EQ(string.StringValue(), QString("abcdef"));
    CFMutableString letters("éàü \U00010428");  // Deseret: a letter beyond 16 bits
    letters.ToUppercase();
    EXPECT_EQ(letters.StringValue(), QString("ÉÀÜ \U00010400"));
    CFMutableString empty(int32_t{0});
    EXPECT_EQ(empty.StringValue(), QString());
    for (int i = 0; i < 3; ++i) empty.Append("xy");
    EXPECT_EQ(empty.StringValue(), QString("xyxyxy"));
}

TEST(CFBooleanAndNull, AreTheSharedObjects) {
    EXPECT_EQ(CFBoolean::GetTrue(), CFBoolean::GetTrue());
    EXPECT_EQ(CFBoolean::GetTrue()->Reference(), kCFBooleanTrue);
    EXPECT_EQ(CFBoolean::GetFalse()->Reference(), kCFBooleanFalse);
    const CFNull made(nullptr, false);
    EXPECT_EQ(made.Reference(), kCFNull);
    EXPECT_EQ(made.PropertyListReference(), kCFNull);
    EXPECT_TRUE(made.IsNULL());  // what it holds itself
    const auto wrapped = CFType::NewObject(made.Reference(), false, 0);
    EXPECT_NE(std::dynamic_pointer_cast<CFNull>(wrapped), nullptr);
    EXPECT_EQ(wrapped->Operator_Compare(std::make_shared<CFNull>(nullptr, false)), 0);
}

TEST(CFData, RoundTripsBytesWithZeros) {
    const std::vector<uint8_t> tables[] = {{}, {0}, {1, 2, 3}, {0, 0, 255, 0, 7, 0}};
    for (const auto &bytes : tables) {
        const MemoryBlock block = BlockOf(bytes);
        CFData data(&block);
        EXPECT_FALSE(data.IsNULL());
        EXPECT_EQ(Bytes(data.Data()), bytes);
    }
}

TEST(CFData, HandsOutCopies) {
    const MemoryBlock block = BlockOf({1, 2, 3});
    CFData data(&block);
    MemoryBlock out = data.Data();
    out.Data()[0] = 9;
    EXPECT_EQ(Bytes(data.Data()), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(CFData, NoBlockGivesNothingAndBareMemoryIsATypeMismatch) {
    CFData none(nullptr);
    EXPECT_TRUE(none.IsNULL());
    EXPECT_EQ(none.Data().Size(), 0);
    uint8_t byte = 1;
    const MemoryBlock bare = MemoryBlock::Over(&byte);
    EXPECT_THROW(CFData{&bare}, framework::TypeMismatchException);
}

TEST(CFMutableData, AppendsDeletesAndReplaces) {
    CFMutableData data;
    EXPECT_TRUE(_CFIsMutable(data.Reference()));
    const uint8_t bytes[] = {1, 2, 3};
    data.Append(bytes, 3);
    data.Append(nullptr, 5);
    data.Append(QString());
    EXPECT_EQ(Bytes(data.Data()), (std::vector<uint8_t>{1, 2, 3}));
    data.Append("abc");
    EXPECT_EQ(Bytes(data.Data()), (std::vector<uint8_t>{1, 2, 3, 'a', 'b', 'c'}));
    data.Delete(3, 3);
    const uint8_t replacement[] = {8, 9};
    data.Replace(1, 1, replacement, 2);
    EXPECT_EQ(Bytes(data.Data()), (std::vector<uint8_t>{1, 8, 9, 3}));
    data.Replace(0, 2, nullptr, 7);
    EXPECT_EQ(Bytes(data.Data()), (std::vector<uint8_t>{9, 3}));
}

TEST(CFMutableData, RangesOutsideTheDataAreOutOfBounds) {
    const MemoryBlock block = BlockOf({1, 2, 3});
    CFMutableData data(&block);
    EXPECT_TRUE(_CFIsMutable(data.Reference()));
    const uint8_t byte = 0;
    EXPECT_THROW(data.Delete(-1, 1), framework::OutOfBoundsException);
    EXPECT_THROW(data.Delete(2, 2), framework::OutOfBoundsException);
    EXPECT_THROW(data.Replace(4, 0, &byte, 1), framework::OutOfBoundsException);
    EXPECT_THROW(data.Replace(0, 1, &byte, -1), framework::OutOfBoundsException);
    EXPECT_THROW(data.Append(&byte, -1), framework::OutOfBoundsException);
    EXPECT_EQ(Bytes(data.Data()), (std::vector<uint8_t>{1, 2, 3}));
    data.Delete(3, 0);  // the empty range at the end is inside
}

TEST(CFMutableData, CopiesAreIndependent) {
    const MemoryBlock block = BlockOf({1, 2});
    const auto source = std::make_shared<CFData>(&block);
    CFMutableData copy(source);
    copy.Append("x");
    EXPECT_EQ(Bytes(source->Data()), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(Bytes(copy.Data()), (std::vector<uint8_t>{1, 2, 'x'}));
    CFMutableData fromNothing(std::shared_ptr<CFData>{});
    EXPECT_FALSE(fromNothing.IsNULL());
    EXPECT_EQ(fromNothing.Data().Size(), 0);
    CFMutableData empty(nullptr, true);  // a wrapper of nothing changes nothing
    empty.Append("abc");
    empty.Delete(0, 1);
    EXPECT_EQ(empty.Data().Size(), 0);
}
