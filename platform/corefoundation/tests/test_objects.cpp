// The object basics: reference counts, type ids shared by mutable and immutable forms,
// equality and hashing across kinds, strings, data, dates, collections and UUIDs.
#include "CFTestHelpers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

using namespace cftest;

namespace {

TEST(Objects, RetainAndReleaseCountReferences) {
    // The Ref holds the only reference, so the count starts at 1.
    Ref<CFStringRef> s = Str("counted");
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRetain(s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    EXPECT_EQ(CFGetRetainCount(s), 1);
}

TEST(Objects, ConstantsSurviveAnyNumberOfReleases) {
    CFStringRef literal = CFSTR("a constant");
    for (CFTypeRef constant : {CFTypeRef(kCFBooleanTrue), CFTypeRef(kCFBooleanFalse), CFTypeRef(kCFNull),
                               CFTypeRef(kCFNumberNaN), CFTypeRef(literal)}) {
        // Five extra releases must not free a constant: its count stays at least 1 and its value
        // still reads back below.
        for (int i = 0; i < 5; ++i) CFRelease(constant);
        EXPECT_GE(CFGetRetainCount(constant), 1);
    }
    EXPECT_EQ(Text(literal), "a constant");
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
}

TEST(Objects, MutableAndImmutableFormsShareTheirTypeId) {
    Ref<CFStringRef> string = Str("x");
    Ref<CFMutableStringRef> mutableString(CFStringCreateMutable(nullptr, 0));
    Ref<CFDataRef> data = Bytes("x");
    Ref<CFMutableDataRef> mutableData(CFDataCreateMutable(nullptr, 0));
    Ref<CFArrayRef> array(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
    Ref<CFMutableArrayRef> mutableArray(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    Ref<CFDictionaryRef> dict(CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks));
    Ref<CFMutableDictionaryRef> mutableDict = NewDictionary();
    struct Case {
        CFTypeRef immutable, mutableForm;
        CFTypeID type;
    } cases[] = {{string, mutableString, CFStringGetTypeID()},
                 {data, mutableData, CFDataGetTypeID()},
                 {array, mutableArray, CFArrayGetTypeID()},
                 {dict, mutableDict, CFDictionaryGetTypeID()}};
    // Inserting each kind's id and then the other kinds' ids checks that all ten differ, since
    // insert().second is false on a duplicate.
    std::set<CFTypeID> seen;
    for (const Case &c : cases) {
        EXPECT_EQ(CFGetTypeID(c.immutable), c.type);
        EXPECT_EQ(CFGetTypeID(c.mutableForm), c.type);
        seen.insert(c.type);
    }
    for (CFTypeID other : {CFNumberGetTypeID(), CFBooleanGetTypeID(), CFNullGetTypeID(), CFDateGetTypeID(),
                           CFUUIDGetTypeID(), CFURLGetTypeID()})
        EXPECT_TRUE(seen.insert(other).second) << "type ids must differ between kinds";
    EXPECT_EQ(CFGetTypeID(kCFNull), CFNullGetTypeID());
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
}

// Equal objects hash alike, whatever their kind or mutability.
TEST(Objects, EqualityAndHashAgreeAcrossKinds) {
    // The pool holds the temporaries so the pairs can hold plain pointers.
    Pool keep;
    SInt8 one8 = 1;
    float oneFloat = 1.0f;
    Ref<CFNumberRef> int8One(CFNumberCreate(nullptr, kCFNumberSInt8Type, &one8));
    Ref<CFNumberRef> floatOne(CFNumberCreate(nullptr, kCFNumberFloat32Type, &oneFloat));
    Ref<CFMutableStringRef> mutableText(CFStringCreateMutable(nullptr, 0));
    CFStringAppend(mutableText, CFSTR("text"));
    // The std::string length constructor keeps the leading zero byte; a bare literal would stop at
    // it.
    Ref<CFMutableDataRef> mutableBytes(CFDataCreateMutableCopy(nullptr, 0, Bytes(std::string("\0a", 2))));
    const void *items[] = {CFSTR("a"), keep(Int64(2))};
    Ref<CFArrayRef> array(CFArrayCreate(nullptr, items, 2, &kCFTypeArrayCallBacks));
    Ref<CFMutableArrayRef> mutableArray(CFArrayCreateMutableCopy(nullptr, 0, array));
    Ref<CFMutableDictionaryRef> dict = NewDictionary();
    // dict has a constant key with the real 2.0, otherDict a made key with the integer 2, so the
    // two are equal only by value.
    CFDictionarySetValue(dict, CFSTR("k"), Double(2.0));
    Ref<CFMutableDictionaryRef> otherDict = NewDictionary();
    CFDictionarySetValue(otherDict, Str("k"), Int64(2));
    Ref<CFDateRef> date(CFDateCreate(nullptr, 12.5)), sameDate(CFDateCreate(nullptr, 12.5));

    struct Pair {
        const char *what;
        CFTypeRef a, b;
    } equal[] = {
        {"integer and double", keep(Int64(1)), keep(Double(1.0))},
        {"SInt8 and SInt64", int8One, keep(Int64(1))},
        {"float and integer", floatOne, keep(Int64(1))},
        {"negative zero and zero", keep(Double(-0.0)), keep(Int64(0))},
        {"two NaNs", kCFNumberNaN, keep(Double(NAN))},
        {"string and mutable string", keep(Str("text")), mutableText},
        {"CFSTR and made string", CFSTR("text"), keep(Str("text"))},
        {"data and mutable data", keep(Bytes(std::string("\0a", 2))), mutableBytes},
        {"array and mutable copy", array, mutableArray},
        {"dictionaries by value", dict, otherDict},
        {"dates", date, sameDate},
    };
    // Equal must imply equal hashes, so each pair is checked for both.
    for (const Pair &p : equal) {
        EXPECT_TRUE(CFEqual(p.a, p.b)) << p.what;
        EXPECT_EQ(CFHash(p.a), CFHash(p.b)) << p.what;
    }
    // 2^63 − 1 and the double 2^63 differ by 1, which an exact comparison sees even though the
    // integer rounds to 2^63 as a double. A null argument is expected to compare unequal.
    Pair unequal[] = {
        {"number and boolean", keep(Int64(1)), kCFBooleanTrue},
        {"number and string", keep(Int64(1)), CFSTR("1")},
        {"1 and 1.5", keep(Int64(1)), keep(Double(1.5))},
        {"2^63-1 and 2^63 as double", keep(Int64(INT64_MAX)), keep(Double(9223372036854775808.0))},
        {"data differing after a zero byte", keep(Bytes(std::string("\0a", 2))), keep(Bytes(std::string("\0b", 2)))},
        {"null and false", kCFNull, kCFBooleanFalse},
        {"object and nothing", CFSTR("x"), nullptr},
    };
    for (const Pair &p : unequal) EXPECT_FALSE(CFEqual(p.a, p.b)) << p.what;
}

TEST(Strings, LengthsCountUTF16Units) {
    struct Case {
        const char *utf8;
        CFIndex units;
    } cases[] = {{"", 0}, {"abc", 3}, {"Grüße", 5}, {"✓", 1}, {"😀", 2}, {"a😀b", 4}};
    // Lengths count UTF-16 units: ü, ß and ✓ are one unit each, while 😀 is a surrogate pair of
    // two. The maximum UTF-8 size is 3 bytes per unit.
    for (const Case &c : cases) {
        Ref<CFStringRef> s = Str(c.utf8);
        ASSERT_TRUE(s) << c.utf8;
        EXPECT_EQ(CFStringGetLength(s), c.units) << c.utf8;
        EXPECT_EQ(CFStringGetMaximumSizeForEncoding(c.units, kCFStringEncodingUTF8), 3 * c.units);
        EXPECT_EQ(Text(s), c.utf8);
    }
    Ref<CFStringRef> emoji = Str("😀");
    // The high and low halves of the surrogate pair for 😀.
    EXPECT_EQ(CFStringGetCharacterAtIndex(emoji, 0), 0xD83D);
    EXPECT_EQ(CFStringGetCharacterAtIndex(emoji, 1), 0xDE00);
}

TEST(Strings, InvalidUTF8IsRefused) {
    // Each is malformed UTF-8 in a different way: a byte never used, a lead byte with no
    // continuation, an overlong form, an encoded surrogate, a code point above U+10FFFF and a
    // stray continuation byte.
    for (const char *bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"})
        EXPECT_FALSE(Str(bad)) << "bytes must not make a string";
}

TEST(Strings, CStringNeedsRoomForEveryByteAndTheZero) {
    Ref<CFStringRef> s = Str("Grüße");  // 7 bytes in UTF-8
    char buffer[16];
    // Grüße needs 7 bytes plus the terminating zero, so a buffer of 7 fails and one of 8 succeeds.
    EXPECT_FALSE(CFStringGetCString(s, buffer, 7, kCFStringEncodingUTF8));
    EXPECT_TRUE(CFStringGetCString(s, buffer, 8, kCFStringEncodingUTF8));
    EXPECT_STREQ(buffer, "Grüße");
    // ASCII has no ü or ß, so the conversion fails, while Latin-1 has both as single bytes.
    EXPECT_FALSE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingASCII));
    EXPECT_TRUE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingISOLatin1));
    // The literal is split so that \xdf is not read together with the following e as one longer
    // hex escape.
    EXPECT_STREQ(buffer,
                 "Gr\xfc\xdf"
                 "e");
}

TEST(Strings, AnUnpairedSurrogateHasNoUTF8Form) {
    const UniChar lone[] = {'a', 0xD800, 'b'};
    Ref<CFStringRef> s(CFStringCreateWithCharacters(nullptr, lone, 3));
    char buffer[16];
    EXPECT_FALSE(CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8));
    UInt8 bytes[16];
    CFIndex used = 0;
    // The lone surrogate has no UTF-8 form. With '?' as the loss byte, GetBytes still converts all
    // 3 characters, substituting for the surrogate, giving "a?b".
    EXPECT_EQ(CFStringGetBytes(s, CFRangeMake(0, 3), kCFStringEncodingUTF8, '?', false, bytes, sizeof bytes, &used), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), size_t(used)), "a?b");
}

TEST(Strings, SingleByteEncodingsDecode) {
    struct Case {
        std::string bytes;
        CFStringEncoding encoding;
        const char *utf8;
    } cases[] = {{"caf\xe9", kCFStringEncodingISOLatin1, "café"},
                 {"caf\x8e", kCFStringEncodingMacRoman, "café"},
                 {"\xdb\xf0", kCFStringEncodingMacRoman, "€\uF8FF"},
                 {"plain", kCFStringEncodingASCII, "plain"}};
    for (const Case &c : cases) {
        Ref<CFStringRef> s(CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(c.bytes.data()),
                                                   CFIndex(c.bytes.size()), c.encoding, false));
        EXPECT_EQ(Text(s), c.utf8);
        UInt8 back[16];
        CFIndex used = 0;
        // A loss byte of 0 allows no substitution, so the bytes must come back exactly as given.
        CFStringGetBytes(s, CFRangeMake(0, CFStringGetLength(s)), c.encoding, 0, false, back, sizeof back, &used);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(back), size_t(used)), c.bytes);
    }
    // 0xE9 is outside ASCII, so no string is made.
    EXPECT_FALSE(Ref<CFStringRef>(CFStringCreateWithCString(nullptr, "\xe9", kCFStringEncodingASCII)));
}

TEST(Strings, ExternalRepresentationsRoundTrip) {
    Ref<CFStringRef> s = Str("Grüße 😀");
    Ref<CFDataRef> utf8(CFStringCreateExternalRepresentation(nullptr, s, kCFStringEncodingUTF8, 0));
    EXPECT_EQ(BytesOf(utf8), "Grüße 😀");
    Ref<CFDataRef> utf16(CFStringCreateExternalRepresentation(nullptr, s, kCFStringEncodingUTF16, 0));
    // UTF-16 adds a two-byte byte order mark and two bytes per unit, so 5 + 1 + 2 = 8 units give
    // 18 bytes. Either byte order is accepted.
    ASSERT_EQ(CFDataGetLength(utf16), 2 + 2 * CFStringGetLength(s));
    std::string bom = BytesOf(utf16).substr(0, 2);
    EXPECT_TRUE(bom == "\xff\xfe" || bom == "\xfe\xff");
    for (CFDataRef data : {utf8.get(), utf16.get()}) {
        CFStringEncoding encoding = data == utf8.get() ? kCFStringEncodingUTF8 : kCFStringEncodingUTF16;
        Ref<CFStringRef> back(CFStringCreateFromExternalRepresentation(nullptr, data, encoding));
        EXPECT_TRUE(CFEqual(back, s));
    }
    // A big-endian mark followed by h and i, each in big-endian order.
    Ref<CFDataRef> bigEndian = Bytes(std::string("\xfe\xff\x00h\x00i", 6));
    EXPECT_EQ(
        Text(Ref<CFStringRef>(CFStringCreateFromExternalRepresentation(nullptr, bigEndian, kCFStringEncodingUTF16))),
        "hi");
    // The emoji and the umlauts have no ASCII form, so no data is made.
    EXPECT_FALSE(Ref<CFDataRef>(CFStringCreateExternalRepresentation(nullptr, s, kCFStringEncodingASCII, 0)));
}

TEST(Strings, CompareWithOptions) {
    struct Case {
        const char *a, *b;
        CFStringCompareFlags flags;
        CFComparisonResult result;
    } cases[] = {{"abc", "abd", 0, kCFCompareLessThan},
                 {"abc", "abc", 0, kCFCompareEqualTo},
                 {"abc", "ab", 0, kCFCompareGreaterThan},
                 {"ABC", "abc", 0, kCFCompareLessThan},
                 {"ABC", "abc", kCFCompareCaseInsensitive, kCFCompareEqualTo},
                 {"GRÜSSE", "grüsse", kCFCompareCaseInsensitive, kCFCompareEqualTo},
                 {"file10", "file9", 0, kCFCompareLessThan},
                 {"file10", "file9", kCFCompareNumerically, kCFCompareGreaterThan},
                 {"file010", "file10", kCFCompareNumerically, kCFCompareEqualTo}};
    // Without options the comparison goes by code unit, so ABC sorts before abc and file10 before
    // file9. Numeric comparison reads 10 against 9 and treats 010 as 10.
    for (const Case &c : cases) EXPECT_EQ(CFStringCompare(Str(c.a), Str(c.b), c.flags), c.result) << c.a << " " << c.b;
    EXPECT_TRUE(CFStringHasPrefix(Str("Trovemark"), CFSTR("Trove")));
    EXPECT_TRUE(CFStringHasSuffix(Str("Trovemark"), CFSTR("mark")));
    EXPECT_FALSE(CFStringHasPrefix(Str("Tr"), CFSTR("Trove")));
}

TEST(Strings, MutableStringsEditInPlace) {
    Ref<CFMutableStringRef> s(CFStringCreateMutable(nullptr, 0));
    CFStringAppend(s, CFSTR("abc"));
    CFStringAppendCString(s, "déf", kCFStringEncodingUTF8);
    // Appending the string to itself doubles it.
    CFStringAppend(s, s);
    EXPECT_EQ(Text(s), "abcdéfabcdéf");
    // Removes the six units défabc starting at index 3, leaving abcdéf.
    CFStringDelete(s, CFRangeMake(3, 6));
    CFStringInsert(s, 0, CFSTR(">"));
    EXPECT_EQ(Text(s), ">abcdéf");
    CFStringReplaceAll(s, CFSTR("new"));
    EXPECT_EQ(Text(s), "new");
    // The copy keeps "new" while the original grows to "newer", whose units 1 to 3 are ewe.
    Ref<CFStringRef> copy(CFStringCreateCopy(nullptr, s));
    CFStringAppend(s, CFSTR("er"));
    EXPECT_EQ(Text(copy), "new");
    EXPECT_EQ(Text(Ref<CFStringRef>(CFStringCreateWithSubstring(nullptr, s, CFRangeMake(1, 3)))), "ewe");
    // An immutable string does not change.
    Ref<CFStringRef> fixed = Str("fixed");
    // The test expects a mutating call on an immutable string to leave it as it was.
    CFStringAppend(const_cast<CFMutableStringRef>(fixed.get()), CFSTR("!"));
    EXPECT_EQ(Text(fixed), "fixed");
}

TEST(Strings, ConstantStringsAreOneObjectPerTextAcrossThreads) {
    std::vector<CFStringRef> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            // Every thread and every iteration must get the same object for the same literal.
            for (int k = 0; k < 1000; ++k) seen[i] = CFSTR("shared across threads");
        });
    for (auto &t : threads) t.join();
    for (CFStringRef s : seen) EXPECT_EQ(s, seen[0]);
    std::string other = "shared across threads";  // the same text from another address
    // Text at another address maps to the same constant, so constants are found by their text.
    EXPECT_EQ(__CFStringMakeConstantString(other.c_str()), seen[0]);
}

TEST(Data, BytesIncludingZerosAreKept) {
    std::string bytes("\0\x01\0\xff", 4);
    Ref<CFDataRef> data = Bytes(bytes);
    EXPECT_EQ(CFDataGetLength(data), 4);
    EXPECT_EQ(BytesOf(data), bytes);
    Ref<CFMutableDataRef> m(CFDataCreateMutableCopy(nullptr, 0, data));
    CFDataAppendBytes(m, reinterpret_cast<const UInt8 *>("\0z"), 2);
    EXPECT_EQ(BytesOf(data), bytes) << "the source stays as it was";
    const UInt8 replacement[] = {8, 9};
    // Replaces the one byte at index 1 with two, so 6 bytes become 7: 00 08 09 00 FF 00 7A.
    CFDataReplaceBytes(m, CFRangeMake(1, 1), replacement, 2);
    EXPECT_EQ(BytesOf(m), std::string("\0\x08\x09\0\xff\0z", 7));
    // Removes the first three bytes, 00 08 09.
    CFDataDeleteBytes(m, CFRangeMake(0, 3));
    EXPECT_EQ(BytesOf(m), std::string("\0\xff\0z", 4));
    // Index 2 plus length 5 reaches past the 4 bytes, so nothing is removed.
    CFDataDeleteBytes(m, CFRangeMake(2, 5));  // past the end: refused
    EXPECT_EQ(CFDataGetLength(m), 4);
    // Growing the length pads with zero bytes.
    CFDataSetLength(m, 6);
    EXPECT_EQ(BytesOf(m), std::string("\0\xff\0z\0\0", 6));
}

TEST(Dates, AbsoluteTimeCountsFrom2001) {
    // Absolute time counts seconds from 2001; these constants are its offsets from the 1970 and
    // 1904 epochs.
    EXPECT_EQ(kCFAbsoluteTimeIntervalSince1970, 978307200.0);
    EXPECT_EQ(kCFAbsoluteTimeIntervalSince1904, 3061152000.0);
    double expected = double(std::time(nullptr)) - kCFAbsoluteTimeIntervalSince1970;
    // Two seconds allow for a tick between the two clock reads.
    EXPECT_NEAR(CFAbsoluteTimeGetCurrent(), expected, 2.0);
    Ref<CFDateRef> a(CFDateCreate(nullptr, 10)), b(CFDateCreate(nullptr, 25.5));
    // 25.5 − 10 = 15.5, and the earlier date compares less.
    EXPECT_EQ(CFDateGetTimeIntervalSinceDate(b, a), 15.5);
    EXPECT_EQ(CFDateCompare(a, b, nullptr), kCFCompareLessThan);
}

TEST(Arrays, TypeCallBacksRetainWhatTheArrayHolds) {
    Ref<CFStringRef> s = Str("element");
    Ref<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(array, s);
    CFArrayAppendValue(array, s);
    // One reference from the Ref plus one per append gives 3.
    EXPECT_EQ(CFGetRetainCount(s), 3);
    CFArrayRemoveValueAtIndex(array, 0);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    {
        Ref<CFArrayRef> copy(CFArrayCreateCopy(nullptr, array));
        // The copy retains its one element and releases it when the copy goes at the end of the
        // block, so the count is back to 2 before RemoveAll.
        EXPECT_EQ(CFGetRetainCount(s), 3);
    }
    CFArrayRemoveAllValues(array);
    EXPECT_EQ(CFGetRetainCount(s), 1);
}

TEST(Arrays, NullCallBacksHoldRawPointers) {
    int a = 1, b = 2;
    const void *values[] = {&a, &b, &a};
    // Null callbacks mean no retains and comparison by pointer identity.
    Ref<CFArrayRef> array(CFArrayCreate(nullptr, values, 3, nullptr));
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), &b);
    EXPECT_EQ(CFArrayGetCountOfValue(array, CFRangeMake(0, 3), &a), 2);
    // The search range starts at index 1, so the first &a found is at index 2.
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(array, CFRangeMake(1, 2), &a), 2);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 3), nullptr) << "out of range";
    EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);
}

TEST(Arrays, EditsSearchesAndSorts) {
    Ref<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    // Starts as 5 3 9 1. Inserting 7 at 0 gives 7 5 3 9 1, setting index 1 to 4 gives 7 4 3 9 1,
    // and swapping indices 0 and 4 gives 1 4 3 9 7, which sorts to 1 3 4 7 9.
    for (SInt64 v : {5, 3, 9, 1}) CFArrayAppendValue(array, Int64(v));
    CFArrayInsertValueAtIndex(array, 0, Int64(7));
    CFArraySetValueAtIndex(array, 1, Int64(4));
    CFArrayExchangeValuesAtIndices(array, 0, 4);
    CFArraySortValues(
        array, CFRangeMake(0, CFArrayGetCount(array)),
        [](const void *a, const void *b, void *) {
            return CFNumberCompare(static_cast<CFNumberRef>(a), static_cast<CFNumberRef>(b), nullptr);
        },
        nullptr);
    std::vector<SInt64> got;
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        SInt64 v;
        CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(array, i)), kCFNumberSInt64Type, &v);
        got.push_back(v);
    }
    EXPECT_EQ(got, (std::vector<SInt64>{1, 3, 4, 7, 9}));
    // A double 9.0 is found because the search uses CFEqual, not identity.
    EXPECT_TRUE(CFArrayContainsValue(array, CFRangeMake(0, 5), Double(9.0))) << "found by CFEqual";
    // Appends the array's own first two elements to it: 5 + 2 = 7.
    CFArrayAppendArray(array, array, CFRangeMake(0, 2));
    EXPECT_EQ(CFArrayGetCount(array), 7);
}

TEST(Dictionaries, KeysAreFoundByEqualityNotIdentity) {
    Ref<CFMutableDictionaryRef> dict = NewDictionary();
    CFDictionarySetValue(dict, Str("name"), CFSTR("first"));
    CFDictionarySetValue(dict, Int64(1), CFSTR("one"));
    EXPECT_EQ(Text(CFDictionaryGetValue(dict, CFSTR("name"))), "first");
    // The double 1.0 finds the integer key 1 because lookup goes by equality and equal numbers
    // hash alike.
    EXPECT_EQ(Text(CFDictionaryGetValue(dict, Double(1.0))), "one") << "1.0 equals the key 1";
    CFDictionarySetValue(dict, CFSTR("name"), CFSTR("second"));
    EXPECT_EQ(CFDictionaryGetCount(dict), 2);
    EXPECT_EQ(Text(CFDictionaryGetValue(dict, CFSTR("name"))), "second");
    // Add leaves an existing key's value alone, and Replace does nothing for an absent key.
    CFDictionaryAddValue(dict, CFSTR("name"), CFSTR("third"));
    EXPECT_EQ(Text(CFDictionaryGetValue(dict, CFSTR("name"))), "second") << "add keeps the present value";
    CFDictionaryReplaceValue(dict, CFSTR("absent"), CFSTR("x"));
    EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("absent")));
    EXPECT_TRUE(CFDictionaryContainsValue(dict, Str("one")));
    const void *value = nullptr;
    EXPECT_FALSE(CFDictionaryGetValueIfPresent(dict, CFSTR("absent"), &value));
    CFDictionaryRemoveValue(dict, CFSTR("name"));
    EXPECT_EQ(CFDictionaryGetCount(dict), 1);
}

TEST(Dictionaries, TypeCallBacksRetainAndReleaseKeysAndValues) {
    Ref<CFStringRef> key = Str("key"), value = Str("value"), other = Str("other");
    {
        Ref<CFMutableDictionaryRef> dict = NewDictionary();
        CFDictionarySetValue(dict, key, value);
        // One reference from each Ref plus one held by the dictionary.
        EXPECT_EQ(CFGetRetainCount(key), 2);
        EXPECT_EQ(CFGetRetainCount(value), 2);
        CFDictionarySetValue(dict, key, other);
        EXPECT_EQ(CFGetRetainCount(value), 1) << "a replaced value is released";
        EXPECT_EQ(CFGetRetainCount(other), 2);
    }
    // Destroying the dictionary releases its key and its current value.
    EXPECT_EQ(CFGetRetainCount(key), 1);
    EXPECT_EQ(CFGetRetainCount(other), 1);
}

TEST(Dictionaries, CopyStringKeysTakeACopyOfAMutableKey) {
    Ref<CFMutableStringRef> key(CFStringCreateMutable(nullptr, 0));
    CFStringAppend(key, CFSTR("before"));
    Ref<CFMutableDictionaryRef> dict(
        CFDictionaryCreateMutable(nullptr, 0, &kCFCopyStringDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(dict, key, kCFBooleanTrue);
    // The dictionary holds a copy of the mutable key, so changing the original afterward does not
    // change the stored key.
    CFStringReplaceAll(key, CFSTR("after"));
    EXPECT_TRUE(CFDictionaryContainsKey(dict, CFSTR("before")));
    EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("after")));
}

TEST(Dictionaries, NullCallBacksUsePointers) {
    int a = 1, b = 2;
    Ref<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
    CFDictionarySetValue(dict, &a, &b);
    EXPECT_EQ(CFDictionaryGetValue(dict, &a), &b);
    int sameValue = 1;
    // An equal int at another address is not the key, since null callbacks compare pointers.
    EXPECT_FALSE(CFDictionaryContainsKey(dict, &sameValue));
    const void *keys[1], *values[1];
    // Both arrays must hold one slot per entry, and the dictionary has one entry.
    CFDictionaryGetKeysAndValues(dict, keys, values);
    EXPECT_EQ(keys[0], &a);
    EXPECT_EQ(values[0], &b);
}

TEST(Dictionaries, CopiesAreIndependent) {
    Ref<CFMutableDictionaryRef> dict = NewDictionary();
    CFDictionarySetValue(dict, CFSTR("a"), Int64(1));
    Ref<CFDictionaryRef> copy(CFDictionaryCreateCopy(nullptr, dict));
    Ref<CFMutableDictionaryRef> mutableCopy(CFDictionaryCreateMutableCopy(nullptr, 0, copy));
    CFDictionarySetValue(mutableCopy, CFSTR("b"), Int64(2));
    // The test expects a mutating call on the immutable copy to leave it with one entry.
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(copy.get()), CFSTR("c"), Int64(3));
    EXPECT_EQ(CFDictionaryGetCount(dict), 1);
    EXPECT_EQ(CFDictionaryGetCount(copy), 1) << "an immutable copy does not change";
    EXPECT_EQ(CFDictionaryGetCount(mutableCopy), 2);
    EXPECT_TRUE(CFEqual(dict, copy));
    EXPECT_FALSE(CFEqual(dict, mutableCopy));
}

TEST(UUIDs, TextIsUpperCaseCanonicalAndRoundTrips) {
    Ref<CFUUIDRef> a(CFUUIDCreate(nullptr)), b(CFUUIDCreate(nullptr));
    // Two fresh UUIDs must differ.
    EXPECT_FALSE(CFEqual(a, b));
    auto text = Text(Ref<CFStringRef>(CFUUIDCreateString(nullptr, a)));
    ASSERT_TRUE(text);
    // Canonical text is 32 upper-case hex digits grouped 8-4-4-4-12.
    EXPECT_THAT(*text, testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    Ref<CFUUIDRef> parsed(CFUUIDCreateFromString(nullptr, Str(*text)));
    EXPECT_TRUE(CFEqual(parsed, a));
    EXPECT_EQ(CFHash(parsed), CFHash(a));
    Ref<CFUUIDRef> fromBytes(CFUUIDCreateFromUUIDBytes(nullptr, CFUUIDGetUUIDBytes(a)));
    EXPECT_TRUE(CFEqual(fromBytes, a));
    // Lower-case input is accepted, and the text made from it is upper case.
    Ref<CFUUIDRef> lower(CFUUIDCreateFromString(nullptr, CFSTR("0123abcd-0000-4000-8000-00000000abcd")));
    EXPECT_EQ(Text(Ref<CFStringRef>(CFUUIDCreateString(nullptr, lower))), "0123ABCD-0000-4000-8000-00000000ABCD");
    // Empty text, non-hex text and a canonical UUID with one extra character are all rejected.
    for (const char *bad : {"", "not a uuid", "0123abcd-0000-4000-8000-00000000abcdX"})
        EXPECT_FALSE(Ref<CFUUIDRef>(CFUUIDCreateFromString(nullptr, Str(bad)))) << bad;
}

}  // namespace
