// XML property lists written and read back: the platform's layout, every kind of value,
// the forms the reader accepts, the mutability options and deep copies.
#include "BinaryPlist.h"
#include "CFTestHelpers.h"
#include "TestSupport.h"
#include "UnitStrings.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace cftest;

namespace {

// kCFTypeArrayCallBacks makes the array retain what is appended and release it when the value is
// removed or the array is freed.
Ref<CFMutableArrayRef> NewArray() {
    return Ref<CFMutableArrayRef>(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
}

TEST(PlistWriter, WritesThePlatformsLayout) {
    // Keys are added out of order and in mixed case to show how the writer sorts them.
    Ref<CFMutableDictionaryRef> dict = NewDictionary();
    Ref<CFMutableArrayRef> list = NewArray();
    CFArrayAppendValue(list, Int64(-7));
    CFArrayAppendValue(list, Double(0.5));
    CFArrayAppendValue(list, Ref<CFDateRef>(CFDateCreate(nullptr, 0)));
    CFDictionarySetValue(dict, CFSTR("zeta"), list);
    CFDictionarySetValue(dict, CFSTR("alpha"), Str("a < b & c > d"));
    CFDictionarySetValue(dict, CFSTR("Beta"), kCFBooleanTrue);
    CFDictionarySetValue(dict, CFSTR("data"), Bytes(std::string("\0\x01\x02", 3)));
    CFDictionarySetValue(dict, CFSTR("empty"), NewDictionary());
    CFDictionarySetValue(dict, CFSTR("none"), NewArray());
    // Keys come out sorted by code unit, so "Beta" with its capital B comes before "alpha". Empty
    // containers use self-closing tags, the bytes 00 01 02 become the base64 "AAEC", time 0 is
    // 2001-01-01, and the markup characters in the string become entities.
    EXPECT_EQ(XML(dict),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>Beta</key>\n"
              "\t<true/>\n"
              "\t<key>alpha</key>\n"
              "\t<string>a &lt; b &amp; c &gt; d</string>\n"
              "\t<key>data</key>\n"
              "\t<data>\n"
              "\tAAEC\n"
              "\t</data>\n"
              "\t<key>empty</key>\n"
              "\t<dict/>\n"
              "\t<key>none</key>\n"
              "\t<array/>\n"
              "\t<key>zeta</key>\n"
              "\t<array>\n"
              "\t\t<integer>-7</integer>\n"
              "\t\t<real>0.5</real>\n"
              "\t\t<date>2001-01-01T00:00:00Z</date>\n"
              "\t</array>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PlistWriter, EveryKindOfValueReadsBackEqual) {
    // The pool keeps each Ref alive for the whole test, since the array below holds raw pointers
    // that would dangle once the temporaries were freed.
    Pool keep;
    Ref<CFMutableArrayRef> nested = NewArray();
    Ref<CFMutableDictionaryRef> inner = NewDictionary();
    CFDictionarySetValue(inner, CFSTR("ключ"), Bytes(std::string(1000, '\0')));
    CFArrayAppendValue(nested, inner);
    CFArrayAppendValue(nested, NewArray());
    CFTypeRef values[] = {
        keep(Str("")),
        keep(Str("plain")),
        keep(Str("Grüße ✓ 😀 <&> ]]> \"'")),
        keep(Str("  leading and trailing spaces\n\ttab  ")),
        keep(Int64(0)),
        keep(Int64(INT64_MIN)),
        keep(Int64(INT64_MAX)),
        keep(Int64(4294967295)),
        keep(Parse("<integer>18446744073709551615</integer>")),
        keep(Double(1.5)),
        keep(Double(-0.0)),
        keep(Double(0.1 + 0.2)),
        keep(Double(5e-324)),
        keep(Double(1.7976931348623157e308)),
        keep(Double(std::numeric_limits<double>::infinity())),
        keep(Double(-std::numeric_limits<double>::infinity())),
        kCFNumberNaN,
        kCFBooleanTrue,
        kCFBooleanFalse,
        keep(Ref<CFDateRef>(CFDateCreate(nullptr, 0))),
        keep(Ref<CFDateRef>(CFDateCreate(nullptr, -3061152000.0))),  // 1904
        keep(Ref<CFDateRef>(CFDateCreate(nullptr, 7.0e8))),
        keep(Bytes("")),
        keep(Bytes(std::string("\0\0\xff\0", 4))),
        nested,
    };
    // Each value is written as XML and read back, and CFEqual must hold, so any loss in the text
    // form, such as a rounded real or a trimmed space, fails the test.
    for (CFTypeRef value : values) {
        auto xml = XML(value);
        // The value's description names the case that failed to write.
        ASSERT_TRUE(xml) << Text(Ref<CFStringRef>(CFCopyDescription(value))).value_or("?");
        Ref<> back = Parse(*xml);
        EXPECT_TRUE(CFEqual(back, value)) << *xml;
    }
}

// char16_t and UniChar are both 16 bits wide, so the units pass through unchanged, lone surrogates
// included.
Ref<CFStringRef> Units(const std::u16string &units) {
    return Ref<CFStringRef>(
        CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(units.data()), CFIndex(units.size())));
}

// The document holds only characters of XML 1.0: no control but tab, line feed and carriage
// return, no U+FFFE or U+FFFF, nothing that is not UTF-8 (lone surrogates included).
bool IsXML10(const std::string &document) {
    // g_utf8_validate refuses invalid sequences, encoded surrogates among them.
    if (!g_utf8_validate(document.data(), gssize(document.size()), nullptr)) return false;
    // Every byte of a multibyte UTF-8 sequence is 0x80 or above, so only ASCII controls can fail
    // this test.
    for (char c : document)
        if (UInt8(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    // These are the UTF-8 forms of U+FFFE and U+FFFF.
    return document.find("\xEF\xBF\xBE") == std::string::npos && document.find("\xEF\xBF\xBF") == std::string::npos;
}

// A file name may hold any character but "/" and NUL, and a string any UTF-16 code unit:
// what XML 1.0 cannot carry goes out as an instruction of ours, in keys and values alike.
TEST(PlistWriter, CharactersXMLCannotCarryTravelAsInstructions) {
    // Each case gives UTF-16 units and the exact text expected between the tags. A valid surrogate
    // pair becomes plain UTF-8, a lone or reversed one becomes an instruction, and a carriage
    // return becomes a character reference so that it survives XML's line-end handling.
    struct Case {
        std::u16string units;
        const char *written;
    } cases[] = {
        {u"bell\x07 and escape\x1b", "bell<?char U+0007?> and escape<?char U+001B?>"},
        {std::u16string(1, u'\0'), "<?char U+0000?>"},
        {u"\xFFFE\xFFFF", "<?char U+FFFE?><?char U+FFFF?>"},
        {u"a\xD800", "a<?char U+D800?>"},
        {u"\xDC00\xD83D", "<?char U+DC00?><?char U+D83D?>"},  // a pair in the wrong order
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {u"carriage\rreturn\r\n", "carriage&#13;return&#13;\n"},
        {u"tab\tand line\n", "tab\tand line\n"},
        {u"<?char U+0007?>", "&lt;?char U+0007?&gt;"},  // text that looks like the escape stays text
    };
    for (const Case &c : cases) {
        Ref<CFMutableDictionaryRef> dict = NewDictionary();
        // The key holds the same units after "key ", so keys and values are checked against the
        // same expected text.
        CFDictionarySetValue(dict, Units(u"key " + c.units), Units(c.units));
        // The validity check must agree with the writer that these strings can be written.
        EXPECT_TRUE(CFPropertyListIsValid(dict, kCFPropertyListXMLFormat_v1_0)) << c.written;
        auto xml = XML(dict);
        ASSERT_TRUE(xml) << c.written;
        // No raw forbidden character may reach the document.
        EXPECT_TRUE(IsXML10(*xml)) << *xml;
        EXPECT_NE(xml->find(std::string("<string>") + c.written + "</string>"), std::string::npos) << *xml;
        EXPECT_NE(xml->find(std::string("<key>key ") + c.written + "</key>"), std::string::npos) << *xml;
        Ref<> back = Parse(*xml);
        // Each instruction turns back into the same code unit, so the dictionary compares equal.
        EXPECT_TRUE(CFEqual(back, dict)) << *xml;
    }
}

// Every string the library can hold is written as XML 1.0 and reads back equal.
TEST(PlistWriter, EveryStringReadsBackEqual) {
    // Each generated string appears as a key, as a value, and twice around a tab, so its units are
    // checked both at the edges of a text and next to other characters.
    for (const std::u16string &units : testsupport::UnitStrings(19, 4000, 24)) {
        Ref<CFMutableArrayRef> list = NewArray();
        CFArrayAppendValue(list, Units(units));
        CFArrayAppendValue(list, Units(units + u"\t" + units));
        Ref<CFMutableDictionaryRef> dict = NewDictionary();
        CFDictionarySetValue(dict, Units(units), list);
        auto xml = XML(dict);
        ASSERT_TRUE(xml);
        // ASSERT stops at the first failing string, so the output shows a single document.
        ASSERT_TRUE(IsXML10(*xml)) << *xml;
        Ref<> back = Parse(*xml);
        ASSERT_TRUE(CFEqual(back, dict)) << *xml;
    }
}

TEST(PlistReader, ReadsOlderAndForeignFormsOfCharacters) {
    // Files of the platform, and of earlier writers, hold controls as they are.
    for (const char *text : {"bell\x07 and escape\x1b", "\x01\x1f", "\xEF\xBF\xBE\tand\n\xEF\xBF\xBF\x02"}) {
        // The same raw text serves as key and value, and the lookup by that text shows that the
        // key kept its controls too.
        const std::string entry = std::string("<key>") + text + "</key><string>" + text + "</string>";
        Ref<> back = Parse("<plist><dict>" + entry + "</dict></plist>");
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(Text(CFDictionaryGetValue(static_cast<CFDictionaryRef>(back.get()), Str(text))), text);
    }
    // The noncharacters that carry raw controls through the parser are refused beside them.
    EXPECT_FALSE(Parse("<plist><string>\x01\xEF\xB7\x90</string></plist>"));
    EXPECT_FALSE(Parse("<plist><string>\xEF\xBF\xBE\xEF\xB7\x99</string></plist>"));
    // On its own the same noncharacter reads back as itself; only beside a raw control or a raw
    // U+FFFE is the document refused.
    EXPECT_EQ(Text(Parse("<plist><string>\xEF\xB7\x90</string></plist>")), "\xEF\xB7\x90");
    // The instruction accepts lowercase hex, and a raw control after it is still read.
    EXPECT_EQ(Text(Parse("<plist><string>a<?char U+fffe?>\x01</string></plist>")), "a\xEF\xBF\xBE\x01");
    // Instructions of others are passed over; ours must name a character XML cannot carry.
    EXPECT_EQ(Text(Parse("<plist><string>a<?other U+0007?>b</string></plist>")), "ab");
    // Refused are a character XML can carry, a short or padded number, a missing "U+", a missing
    // code, a sign, and a trailing space.
    for (const char *bad : {"<?char U+0041?>", "<?char U+7?>", "<?char U+00007?>", "<?char 0007?>", "<?char?>",
                            "<?char U+-007?>", "<?char U+D800 ?>"})
        EXPECT_FALSE(Parse(std::string("<plist><string>") + bad + "</string></plist>")) << bad;
}

// Found by fuzzing: a binary list whose strings hold NUL, U+FFFE and U+FFFF is written as
// XML that reads back equal.
TEST(PlistWriter, StringsFoundByFuzzingReadBackEqual) {
    // TM_SOURCE_DIR is fixed at build time; the input is a binary list kept in the fuzzing corpus.
    const std::string found = testsupport::ReadFile(TM_SOURCE_DIR "/fuzz/corpus/binary_plist/noncharacters.bplist");
    Ref<> plist = Parse(found);
    ASSERT_TRUE(plist);
    const auto xml = XML(plist);
    ASSERT_TRUE(xml);
    Ref<> back = Parse(*xml);
    // back is tested first, so a refused reread fails the expectation instead of handing null to
    // CFEqual.
    EXPECT_TRUE(back && CFEqual(back, plist)) << *xml;
}

// The XML date form holds whole seconds, so times are rounded down, toward earlier times even when
// negative: -0.5 becomes -1, the last second of 2000.
TEST(PlistWriter, DatesKeepWholeSeconds) {
    struct Case {
        CFAbsoluteTime time;
        const char *text;
    } cases[] = {{0.999, "2001-01-01T00:00:00Z"},
                 {-0.5, "2000-12-31T23:59:59Z"},
                 {-kCFAbsoluteTimeIntervalSince1970, "1970-01-01T00:00:00Z"},
                 {730857600 + 86399, "2024-02-29T23:59:59Z"}};
    for (const Case &c : cases) {
        auto xml = XML(Ref<CFDateRef>(CFDateCreate(nullptr, c.time)));
        ASSERT_TRUE(xml);
        EXPECT_NE(xml->find(std::string("<date>") + c.text + "</date>"), std::string::npos) << *xml;
        Ref<> back = Parse(*xml);
        // floor gives the time read back; for example 0.999 comes back as 0.
        EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(back.get())), std::floor(c.time));
    }
}

// Each year from -99999 to 99999 has a form, whether the date comes from a program or from a
// binary file: at least four digits, a minus sign before year 0, years 1 to 9999 as ever.
TEST(PlistWriter, DatesOfEveryYearTheFormCarriesReadBack) {
    struct Case {
        CFAbsoluteTime time;
        const char *text;
    } cases[] = {{0, "2001-01-01T00:00:00Z"},
                 {-63113904000, "0001-01-01T00:00:00Z"},
                 {252423993599, "9999-12-31T23:59:59Z"},
                 {252423993600, "10000-01-01T00:00:00Z"},
                 {3092549673599, "99999-12-31T23:59:59Z"},
                 {-63113904001, "0000-12-31T23:59:59Z"},
                 {-63145526400, "0000-01-01T00:00:00Z"},
                 {-63145526401, "-0001-12-31T23:59:59Z"},
                 {-63266659200, "-0004-02-29T00:00:00Z"},
                 {-66296102400, "-0100-03-01T00:00:00Z"},
                 {-3218809104000, "-99999-01-01T00:00:00Z"}};
    for (const Case &c : cases) {
        Ref<CFDateRef> date(CFDateCreate(nullptr, c.time));
        // The binary copy adds a quarter second, which the XML writer must drop by rounding down;
        // -63113904001 + 0.25 must go to -63113904001 and not to -63113904000.
        Ref<> fromBinary = Parse(bplist::File({bplist::Date(c.time + 0.25)}));
        ASSERT_TRUE(fromBinary) << c.text;
        for (CFTypeRef plist : {CFTypeRef(date.get()), CFTypeRef(fromBinary.get())}) {
            auto xml = XML(plist);
            ASSERT_TRUE(xml) << c.text;
            EXPECT_NE(xml->find(std::string("<date>") + c.text + "</date>"), std::string::npos) << *xml;
            Ref<> back = Parse(*xml);
            ASSERT_TRUE(back) << *xml;
            // Both the program-made date and the one from the binary file must read back as the
            // exact whole second.
            EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(back.get())), c.time) << c.text;
        }
    }
}

// Each refused value must fail both the XML writer and the XML validity check.
TEST(PlistWriter, RefusesWhatNoPropertyListHolds) {
    Ref<CFMutableDictionaryRef> numberKey = NewDictionary();
    CFDictionarySetValue(numberKey, Int64(1), CFSTR("v"));
    Ref<CFMutableArrayRef> withURL = NewArray();
    CFArrayAppendValue(withURL, FileURL("/tmp"));
    Ref<CFMutableArrayRef> withNull = NewArray();
    CFArrayAppendValue(withNull, kCFNull);
    Ref<CFMutableArrayRef> cycle = NewArray();
    // The array retains itself, so its Ref alone could never free it.
    CFArrayAppendValue(cycle, cycle);
    Pool keep;
    // nullptr is included so that a missing root is refused as well.
    std::vector<CFTypeRef> refused{numberKey.get(), withURL.get(), withNull.get(), cycle.get(), nullptr};
    // Times with no calendar date, and the first ones past year 99999 either way.
    for (CFAbsoluteTime time : {double(NAN), double(INFINITY), -double(INFINITY), 3092549673600.0, -3218809104001.0,
                                std::numeric_limits<double>::max()})
        refused.push_back(keep(Ref<CFDateRef>(CFDateCreate(nullptr, time))));
    for (CFTypeRef bad : refused) {
        EXPECT_FALSE(XML(bad));
        EXPECT_FALSE(CFPropertyListIsValid(bad, kCFPropertyListXMLFormat_v1_0));
    }
    CFArrayRemoveAllValues(cycle);  // break the cycle so the array can go
    EXPECT_TRUE(CFPropertyListIsValid(Str("fine"), kCFPropertyListXMLFormat_v1_0));
    // CFPropertyListCreateData answers null for the binary format.
    EXPECT_FALSE(
        Ref<CFDataRef>(CFPropertyListCreateData(nullptr, Str("x"), kCFPropertyListBinaryFormat_v1_0, 0, nullptr)))
        << "the binary format is read, never written";
}

// Each fragment must read as a value equal to the expected one. For example, "0x1F" reads as 31;
// "2001-02Z", a month with no day, is the first of February, 31 days after the reference date;
// base64 with whitespace inside is read; and "QQ" without padding gives "A".
TEST(PlistReader, AcceptsTheFormsOfValues) {
    Pool keep;
    Ref<CFMutableDictionaryRef> withFalse = NewDictionary();
    CFDictionarySetValue(withFalse, CFSTR("k"), kCFBooleanFalse);
    struct Case {
        const char *xml;
        CFTypeRef expected;
    } cases[] = {
        {"<integer> 42\n</integer>", keep(Int64(42))},
        {"<integer>+5</integer>", keep(Int64(5))},
        {"<integer>-0</integer>", keep(Int64(0))},
        {"<integer>0x1F</integer>", keep(Int64(31))},
        {"<integer>-9223372036854775808</integer>", keep(Int64(INT64_MIN))},
        {"<real>2</real>", keep(Double(2))},
        {"<real>-1.5e3</real>", keep(Double(-1500))},
        {"<real>+infinity</real>", kCFNumberPositiveInfinity},
        {"<real>-inf</real>", kCFNumberNegativeInfinity},
        {"<date>2001-01-02T00:00:00Z</date>", keep(Ref<CFDateRef>(CFDateCreate(nullptr, 86400)))},
        {"<date>2001-02Z</date>", keep(Ref<CFDateRef>(CFDateCreate(nullptr, 31 * 86400)))},
        // Years as CoreFoundation writes them before year 1000 and after 9999.
        {"<date>-001-01-01T00:00:00Z</date>", keep(Ref<CFDateRef>(CFDateCreate(nullptr, -63177062400)))},
        {"<date>1-01-01T00:00:00Z</date>", keep(Ref<CFDateRef>(CFDateCreate(nullptr, -63113904000)))},
        {"<date>-0000-01-01T00:00:00Z</date>", keep(Ref<CFDateRef>(CFDateCreate(nullptr, -63145526400)))},
        {"<date>10000Z</date>", keep(Ref<CFDateRef>(CFDateCreate(nullptr, 252423993600)))},
        {"<data>AA\n  EC</data>", keep(Bytes(std::string("\0\x01\x02", 3)))},
        {"<data>QQ</data>", keep(Bytes("A"))},
        {"<string><![CDATA[a<b]]> &amp; &#x263A;</string>", keep(Str("a<b & ☺"))},
        {"<true/>", kCFBooleanTrue},
        {"<dict><!-- note --><key>k</key>\n<false/></dict>", withFalse},
    };
    for (const Case &c : cases) {
        // Each fragment is wrapped in a declaration and a plist element, so it stands as the
        // document's root value.
        Ref<> value = Parse(std::string("<?xml version=\"1.0\"?><plist version=\"1.0\">") + c.xml + "</plist>");
        ASSERT_TRUE(value) << c.xml;
        EXPECT_TRUE(CFEqual(value, c.expected)) << c.xml;
    }
}

// Every fragment must be refused, including integers one past either end of the 64-bit ranges, a
// second root and an empty body.
TEST(PlistReader, RefusesMalformedValues) {
    for (const char *xml : {"<integer></integer>",
                            "<integer>1.5</integer>",
                            "<integer>18446744073709551616</integer>",
                            "<integer>-9223372036854775809</integer>",
                            "<integer>12abc</integer>",
                            "<real>1,5</real>",
                            "<real></real>",
                            "<date>2001-13-01T00:00:00Z</date>",
                            "<date>2001-02-29T00:00:00Z</date>",
                            "<date>2001-01-01T00:00:00</date>",
                            "<date>100000-01-01T00:00:00Z</date>",
                            "<date>-100000-01-01T00:00:00Z</date>",
                            "<date>--001-01-01T00:00:00Z</date>",
                            "<date>+2001-01-01T00:00:00Z</date>",
                            "<date>-0001-02-29T00:00:00Z</date>",
                            "<date>-Z</date>",
                            "<date>Z</date>",
                            "<data>A*A=</data>",
                            "<true>yes</true>",
                            "<string>a<b/></string>",
                            "<dict><key>k</key></dict>",
                            "<dict><string>k</string><true/></dict>",
                            "<array>text<true/></array>",
                            "<unknown/>",
                            "<key>k</key>",
                            "<true/><false/>",
                            ""}) {
        // The same wrapper is used here, so the empty fragment gives an empty plist element.
        EXPECT_FALSE(Parse(std::string("<plist version=\"1.0\">") + xml + "</plist>")) << xml;
    }
}

// Whether the value answers to a mutating call.
bool Mutates(CFTypeRef value) {
    // Only dictionaries, arrays, strings and data are expected; any other type falls through to
    // the data branch.
    CFTypeID type = CFGetTypeID(value);
    if (type == CFDictionaryGetTypeID()) {
        // The const_cast lets the same mutating call be tried on any object, and the answer comes
        // from the count, not the call, so a call that changes nothing reads as false.
        auto dict = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(value));
        CFIndex before = CFDictionaryGetCount(dict);
        CFDictionarySetValue(dict, CFSTR("added"), kCFBooleanTrue);
        return CFDictionaryGetCount(dict) != before;
    }
    if (type == CFArrayGetTypeID()) {
        auto array = const_cast<CFMutableArrayRef>(static_cast<CFArrayRef>(value));
        CFIndex before = CFArrayGetCount(array);
        CFArrayAppendValue(array, kCFBooleanTrue);
        return CFArrayGetCount(array) != before;
    }
    if (type == CFStringGetTypeID()) {
        auto s = const_cast<CFMutableStringRef>(static_cast<CFStringRef>(value));
        CFIndex before = CFStringGetLength(s);
        CFStringAppend(s, CFSTR("!"));
        return CFStringGetLength(s) != before;
    }
    auto data = const_cast<CFMutableDataRef>(static_cast<CFDataRef>(value));
    CFIndex before = CFDataGetLength(data);
    CFDataAppendBytes(data, reinterpret_cast<const UInt8 *>("!"), 1);
    return CFDataGetLength(data) != before;
}

// Checks the root dictionary, its array under "a", and its string "s" and data "d".
void ExpectMutability(CFTypeRef plist, CFOptionFlags option, const std::string &where) {
    // A failed ASSERT returns from this function only, so the caller's later checks still run.
    ASSERT_TRUE(plist) << where;
    auto dict = static_cast<CFDictionaryRef>(plist);
    // Both mutable options make containers mutable; only the second also makes strings and data
    // mutable.
    bool containers = option != kCFPropertyListImmutable;
    bool leaves = option == kCFPropertyListMutableContainersAndLeaves;
    EXPECT_EQ(Mutates(CFDictionaryGetValue(dict, CFSTR("a"))), containers) << where;
    EXPECT_EQ(Mutates(CFDictionaryGetValue(dict, CFSTR("s"))), leaves) << where;
    EXPECT_EQ(Mutates(CFDictionaryGetValue(dict, CFSTR("d"))), leaves) << where;
    // The root is a container, so it follows the containers flag.
    EXPECT_EQ(Mutates(plist), containers) << where;
}

TEST(PlistReader, MutabilityOptionsAreHonouredInEveryFormat) {
    const std::string xml =
        "<plist><dict><key>a</key><array><integer>1</integer></array><key>s</key><string>text</string>"
        "<key>d</key><data>AA==</data></dict></plist>";
    namespace b = bplist;
    // The dictionary maps keys 1, 2 and 3 ("a", "s", "d") to objects 4, 6 and 7: the array holding
    // object 5, the string "text" and a single zero byte.
    const std::string binary = b::File({b::Dict({1, 2, 3}, {4, 6, 7}), b::Ascii("a"), b::Ascii("s"), b::Ascii("d"),
                                        b::Array({5}), b::Int(1), b::Ascii("text"), b::Data(std::string(1, '\0'))});
    for (CFOptionFlags option :
         {kCFPropertyListImmutable, kCFPropertyListMutableContainers, kCFPropertyListMutableContainersAndLeaves}) {
        std::string where = "option " + std::to_string(option);
        ExpectMutability(Parse(xml, option), option, where + " xml");
        ExpectMutability(Parse(binary, option), option, where + " binary");
        // The deep copy starts from an immutable read, so any mutability it shows comes from the
        // option given to the copy.
        Ref<> source = Parse(xml);
        ExpectMutability(Ref<>(CFPropertyListCreateDeepCopy(nullptr, source, option)), option, where + " copy");
    }
}

TEST(PlistReader, DeepCopiesAreIndependentAndEqual) {
    // Read with mutable leaves so that the string inside can be changed after copying.
    Ref<> source = Parse("<plist><dict><key>a</key><array><string>x</string></array></dict></plist>",
                         kCFPropertyListMutableContainersAndLeaves);
    Ref<> copy(CFPropertyListCreateDeepCopy(nullptr, source, kCFPropertyListMutableContainersAndLeaves));
    EXPECT_TRUE(CFEqual(copy, source));
    auto array = static_cast<CFArrayRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(source.get()), CFSTR("a")));
    // Appending to the source's string must leave the copy's string as it was.
    CFStringAppend(const_cast<CFMutableStringRef>(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, 0))),
                   CFSTR("y"));
    EXPECT_FALSE(CFEqual(copy, source)) << "the copy's string is its own";
}

TEST(PlistReader, DuplicateKeysKeepTheLastValue) {
    // The second "k" replaces the first, leaving one entry whose value is 2.
    Ref<> dict = Parse("<plist><dict><key>k</key><integer>1</integer><key>k</key><integer>2</integer></dict></plist>");
    ASSERT_TRUE(dict);
    EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(dict.get())), 1);
    EXPECT_TRUE(CFEqual(CFDictionaryGetValue(static_cast<CFDictionaryRef>(dict.get()), CFSTR("k")), Int64(2)));
}

// The agent reads and writes records on several threads at once.
TEST(PlistReader, ThreadsReadAndWriteAtTheSameTime) {
    testsupport::TempDir dir("cf-threads");
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    // Each thread writes its own file, so two writers never share one path and any failure comes
    // from running at the same time.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            Ref<CFMutableDictionaryRef> record = NewDictionary();
            CFDictionarySetValue(record, CFSTR("name"), Str("item " + std::to_string(t)));
            CFDictionarySetValue(record, CFSTR("data"), Bytes(std::string(300, char(t))));
            std::string path = dir / (std::to_string(t) + ".plist");
            for (int round = 0; round < 50; ++round)
                if (WritePlist(record, path).second && CFEqual(ReadPlist(path), record)) ++good;
        });
    for (auto &thread : threads) thread.join();
    // 8 threads times 50 rounds gives 400.
    EXPECT_EQ(good, 8 * 50);
}

TEST(PlistReader, ReadsUTF16Documents) {
    // The declaration names UTF-16 while the text is built as UTF-8; it is turned into UTF-16
    // bytes below.
    std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>Grüße</string></plist>";
    Ref<CFStringRef> text = Str(utf8);
    // The reader must find the encoding both with a byte-order mark and without one.
    for (CFStringEncoding encoding : {kCFStringEncodingUTF16, kCFStringEncodingUTF16BE}) {  // with a mark, without
        Ref<CFDataRef> utf16(CFStringCreateExternalRepresentation(nullptr, text, encoding, 0));
        // BytesOf hands the raw UTF-16 bytes to Parse as a std::string.
        EXPECT_EQ(Text(Parse(BytesOf(utf16))), "Grüße") << encoding;
    }
}

}  // namespace
