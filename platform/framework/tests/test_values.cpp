// The framework's own values: kinds, memory blocks, 1904-based dates, strings as text.
#include "CFStringRef.h"
#include "Date.h"
#include "Errors.h"
#include "MemoryBlock.h"
#include "Once.h"
#include "Variant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

using framework::Date;
using framework::MemoryBlock;
using framework::Once;
using framework::RuntimeException;
using framework::OutOfBoundsException;
using framework::TypeMismatchException;
using framework::Variant;

TEST(Variant, KeepsItsKind) {
    struct Case {
        Variant value;
        Variant::Kind kind;
    };
    // Each constructor picks the kind from the exact C++ type: int32_t and int64_t, and float and
    // double, stay apart, which the mismatch test relies on.
    const Case cases[] = {
        {Variant(), Variant::Kind::Nil},
        {Variant(true), Variant::Kind::Boolean},
        {Variant(int32_t{-7}), Variant::Kind::Int32},
        {Variant(int64_t{1} << 40), Variant::Kind::Int64},
        {Variant(1.5f), Variant::Kind::Single},
        {Variant(2.5), Variant::Kind::Double},
        {Variant("text"), Variant::Kind::Text},  // a C string is text, not a Boolean
        {Variant(QString("Grüße")), Variant::Kind::Text},
    };
    for (const Case &c : cases) EXPECT_EQ(c.value.Type(), c.kind);
    EXPECT_TRUE(cases[0].value.IsNil());
    // 1<<40 does not fit in 32 bits, so this checks that an Int64 value comes back whole.
    EXPECT_EQ(Variant(int64_t{1} << 40).Value<int64_t>(), int64_t{1} << 40);
    EXPECT_EQ(Variant("Grüße").Value<QString>(), QString("Grüße"));
}

// Value<T> needs the exact kind. There is no widening from Int32 to Int64 or from Single to
// Double, and Nil gives no Boolean.
TEST(Variant, AnotherKindIsATypeMismatch) {
    EXPECT_THROW(Variant(int32_t{1}).Value<int64_t>(), TypeMismatchException);
    EXPECT_THROW(Variant(1.5f).Value<double>(), TypeMismatchException);
    EXPECT_THROW(Variant().Value<bool>(), TypeMismatchException);
}

TEST(MemoryBlock, IsZeroFilledAndHoldsPointersInPointerSizedSlots) {
    // Sizes and offsets are in bytes, counted in pointer slots here. Every byte starts at zero, so
    // an unset slot reads back as nullptr.
    MemoryBlock block(3 * MemoryBlock::kPointerSize);
    EXPECT_EQ(block.Size(), 3 * MemoryBlock::kPointerSize);
    for (int i = 0; i < block.Size(); ++i) EXPECT_EQ(block.Data()[i], 0);
    int a = 0, b = 0;
    block.SetPointer(0, &a);
    // Slot 2 begins at byte offset 2*kPointerSize.
    block.SetPointer(2 * MemoryBlock::kPointerSize, &b);
    EXPECT_EQ(block.Pointer(0), &a);
    EXPECT_EQ(block.Pointer(MemoryBlock::kPointerSize), nullptr);
    EXPECT_EQ(block.Pointer(2 * MemoryBlock::kPointerSize), &b);
}

// In a two-slot block a pointer at kPointerSize+1 would end one byte past the block, and one at
// 2*kPointerSize would start past it. A negative size gives an empty block.
TEST(MemoryBlock, PointerOutsideTheBlockIsOutOfBounds) {
    MemoryBlock block(2 * MemoryBlock::kPointerSize);
    EXPECT_THROW(block.Pointer(-1), OutOfBoundsException);
    EXPECT_THROW(block.Pointer(MemoryBlock::kPointerSize + 1), OutOfBoundsException);
    EXPECT_THROW(block.SetPointer(2 * MemoryBlock::kPointerSize, nullptr), OutOfBoundsException);
    EXPECT_EQ(MemoryBlock(-5).Size(), 0);
}

// Over wraps bare memory whose size the block cannot know, shown as a negative Size. A write at
// offset 0 lands straight in the wrapped slot.
TEST(MemoryBlock, OverBareMemoryHasNegativeSize) {
    const void *slot = nullptr;
    MemoryBlock view = MemoryBlock::Over(&slot);
    EXPECT_LT(view.Size(), 0);
    view.SetPointer(0, &view);
    EXPECT_EQ(slot, &view);
}

TEST(Date, NewDateIsNowOnTheLocalClock) {
    // Read as precisely as the date reads it: time() follows a coarser clock, which may still
    // show the second before.
    const auto seconds = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() +
               Date::kSecondsFrom1904To1970;
    };
    const double before = seconds();
    Date now;
    const double after = seconds();
    // TotalSeconds counts on the date's own clock from 1904, so taking off GMTOffset hours gives
    // GMT seconds. These are compared with the system clock moved from the 1970 epoch to 1904,
    // with one second of slack either way.
    const double gmt = now.TotalSeconds() - now.GMTOffset() * 3600;
    EXPECT_GE(gmt, before - 1);
    EXPECT_LE(gmt, after + 1);
}

// Changing the offset keeps the moment and moves the shown seconds: at -5 the count drops by
// 18000, and at 5.5 it rises by 19800. Seconds 0 at offset 5.5 is local midnight in 1904, which is
// 5.5 hours earlier in GMT, so at offset 0 it reads -19800.
TEST(Date, OffsetMovesTheSecondsButKeepsTheMoment) {
    Date date;
    date.SetGMTOffset(0);
    date.SetTotalSeconds(3061152000.0);  // 1 January 2001 00:00 GMT
    date.SetGMTOffset(-5);
    EXPECT_DOUBLE_EQ(date.TotalSeconds(), 3061152000.0 - 5 * 3600);
    date.SetGMTOffset(5.5);
    EXPECT_DOUBLE_EQ(date.TotalSeconds(), 3061152000.0 + 5.5 * 3600);
    date.SetTotalSeconds(0);  // midnight 1 January 1904 on this clock
    date.SetGMTOffset(0);
    EXPECT_DOUBLE_EQ(date.TotalSeconds(), -5.5 * 3600);
}

TEST(CFStringRef, TextRoundTripKeepsEveryCharacter) {
    // The cases are an empty string, ASCII, characters beyond Latin-1 with one surrogate pair, and
    // an embedded NUL. CFStringGetLength counts UTF-16 units, as QString::size does, so the emoji
    // counts as 2 in both.
    for (const QString &text : {QString(), QString("abc"), QString("Grüße, 東京 \U0001F600"), QString(QChar(0))}) {
        framework::CFStringRef value(text);
        ASSERT_NE(value.Get(), nullptr);
        EXPECT_EQ(value.Text(), text);
        EXPECT_EQ(CFStringGetLength(value.Get()), text.size());
    }
    // A default CFStringRef holds no string and reads as an empty QString.
    EXPECT_EQ(framework::CFStringRef().Text(), QString());
}

TEST(CFStringRef, HoldsExactlyOneRetain) {
    ::CFStringRef string = CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8);
    CFRetain(string);  // keeps it alive to count
    {
        // The count is 2: one from Create and one from the extra CFRetain. Adopt takes over the
        // Create reference without retaining it, a copy adds one, and a move hands its reference
        // on and leaves the source null. Leaving the block releases the two references held, which
        // brings the count back to 1.
        framework::CFStringRef adopted = framework::CFStringRef::Adopt(string);
        EXPECT_EQ(CFGetRetainCount(string), 2);
        framework::CFStringRef copy = adopted;
        EXPECT_EQ(CFGetRetainCount(string), 3);
        framework::CFStringRef moved = std::move(copy);
        EXPECT_EQ(CFGetRetainCount(string), 3);
        EXPECT_EQ(copy.Get(), nullptr);
    }
    EXPECT_EQ(CFGetRetainCount(string), 1);
    CFRelease(string);
}

// Eight threads call Get at once. Only one runs the maker, which returns 10, and every thread gets
// that same value, so the sum is 8*10 = 80.
TEST(Once, MakesTheValueOnceForEveryThread) {
    Once<int> once;
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    std::atomic<int> sum{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { sum += once.Get([&] { return ++made * 10; }); });
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(sum, 80);
}

TEST(Once, AFailedMakerIsNeverRetried) {
    Once<std::shared_ptr<int>> once;
    int calls = 0;
    const auto failing = [&]() -> std::shared_ptr<int> {
        ++calls;
        throw RuntimeException("first");
    };
    // The first Get passes the maker's exception through. Afterwards the Once counts as made with
    // a default value, so later Gets return nullptr and do not call any maker.
    EXPECT_THROW(once.Get(failing), RuntimeException);
    EXPECT_EQ(once.Get(failing), nullptr);
    EXPECT_EQ(once.Get([] { return std::make_shared<int>(1); }), nullptr);
    EXPECT_EQ(calls, 1);
}
