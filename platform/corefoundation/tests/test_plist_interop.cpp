// Interoperability with Python's plistlib, an independent reader and writer: the files it
// makes (XML and binary) read correctly, and what we write it reads back as equal values.
#include "CFTestHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace cftest;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// CF_TEST_FIXTURES is a directory fixed at build time; the script is run with either a "write" or
// a "compare" command.
const std::string kScript = std::string(CF_TEST_FIXTURES) + "/make_plists.py";

// The script writes its files once for all the tests of the suite.
class PlistInterop : public ::testing::Test {
protected:
    // Runs once before the suite's first test; a failed ASSERT here ends the setup and shows the
    // script's output.
    static void SetUpTestSuite() {
        myDirectory = new TempDir("cf-interop");
        auto made = testsupport::Run({"python3", kScript, "write", myDirectory->Path()});
        ASSERT_EQ(made.status, 0) << made.output;
    }
    // Frees the directory made in SetUpTestSuite after the suite's last test.
    static void TearDownTestSuite() { delete myDirectory; }

    // Reads one of the script's files, checking the format that was found.
    Ref<> Load(const std::string &name) {
        std::string bytes = ReadFile(myDir / name);
        // Starts at 0, so a format that Parse never sets fails the comparison below.
        CFPropertyListFormat format = 0;
        Ref<> plist = Parse(bytes, kCFPropertyListImmutable, &format);
        EXPECT_TRUE(plist) << name;
        // Names ending in ".bin" must be found binary, and all others XML.
        bool binary = name.ends_with(".bin");
        EXPECT_EQ(format, binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0) << name;
        return plist;
    }

    // Writes the value as XML beside the reference file, for plistlib to compare the two.
    void WriteBeside(CFPropertyListRef plist, const std::string &reference, std::vector<std::string> &pairs) {
        std::string ours = myDir / ("ours-" + reference);
        // WritePlist answers the number of bytes written and whether the file was committed; both
        // must hold for plistlib's comparison to mean anything.
        auto [written, committed] = WritePlist(plist, ours);
        EXPECT_GT(written, 0);
        EXPECT_TRUE(committed);
        // The reference file and ours are appended to the script's command line as a pair.
        pairs.insert(pairs.end(), {myDir / reference, ours});
    }

    static inline TempDir *myDirectory = nullptr;
    // Bound when each test's fixture is built, which happens after SetUpTestSuite has set
    // myDirectory.
    const TempDir &myDir = *myDirectory;
};

CFTypeRef At(CFTypeRef dict, const char *key) {
    // Builds a CFString from the C key for the lookup.
    return CFDictionaryGetValue(static_cast<CFDictionaryRef>(dict), __CFStringMakeConstantString(key));
}

CFTypeRef Item(CFTypeRef array, CFIndex index) { return CFArrayGetValueAtIndex(static_cast<CFArrayRef>(array), index); }

double AsDouble(CFTypeRef number) {
    // Starts as NaN so that a failed conversion shows instead of leaving a stale value.
    double d = NAN;
    CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberDoubleType, &d);
    return d;
}

SInt64 AsInt64(CFTypeRef number) {
    // Starts at 0, so a failed conversion answers 0.
    SInt64 v = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt64Type, &v);
    return v;
}

TEST_F(PlistInterop, BothFormatsReadToTheSameValues) {
    for (const char *name : {"sample.xml", "sample.bin"}) {
        SCOPED_TRACE(name);
        Ref<> plist = Load(name);
        ASSERT_TRUE(plist);
        EXPECT_EQ(Text(At(plist, "name")), "Grüße ✓ 😀 <&> \"quoted\"");
        EXPECT_EQ(Text(At(plist, "empty")), "");
        EXPECT_EQ(AsInt64(Item(At(plist, "ints"), 11)), INT64_MIN);
        EXPECT_EQ(AsInt64(Item(At(plist, "ints"), 10)), INT64_MAX);
        EXPECT_EQ(AsInt64(At(plist, "id")), 4294967295);
        // The value is 2^64 - 1, which rounds to 2^64 as a double.
        EXPECT_EQ(AsDouble(At(plist, "unsigned")), 18446744073709551616.0);
        // It equals the integer read from XML, so the value is kept as an unsigned integer and not
        // only as a double.
        EXPECT_TRUE(CFEqual(At(plist, "unsigned"), Parse("<integer>18446744073709551615</integer>")));
        // 5e-324 is the smallest subnormal double, and it must survive both formats exactly.
        EXPECT_EQ(AsDouble(Item(At(plist, "reals"), 4)), 5e-324);
        EXPECT_EQ(BytesOf(static_cast<CFDataRef>(At(plist, "data"))), std::string("\0\x01\0\xff\0", 5));
        EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(At(plist, "blob"))), 768);
        EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(Item(At(plist, "dates"), 0))), 0.0);
        // One second after the Unix epoch, on a time scale that starts in 2001.
        EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(Item(At(plist, "dates"), 1))),
                  1.0 - kCFAbsoluteTimeIntervalSince1970);
        EXPECT_EQ(Item(At(plist, "flags"), 0), kCFBooleanTrue);
    }
    // Beyond the fields checked above, the whole values read from the two formats compare equal.
    EXPECT_TRUE(CFEqual(Load("sample.xml"), Load("sample.bin")));
}

// plistlib writes XML with the platform's layout, so ours must match it byte for byte.
TEST_F(PlistInterop, OurXMLIsByteForBytePlistlibs) {
    Ref<> plist = Load("sample.bin");
    ASSERT_TRUE(plist);
    // Our XML for the binary file must equal plistlib's XML file exactly.
    EXPECT_EQ(XML(plist), ReadFile(myDir / "sample.xml"));
}

TEST_F(PlistInterop, PlistlibReadsWhatWeWriteAsEqualValues) {
    // Each WriteBeside call extends this command, so the script gets every pair in one run.
    std::vector<std::string> command{"python3", kScript, "compare"};
    for (const char *name : {"sample", "special"}) {
        Ref<> fromBinary = Load(std::string(name) + ".bin");
        ASSERT_TRUE(fromBinary);
        WriteBeside(fromBinary, std::string(name) + ".xml", command);
    }
    auto compared = testsupport::Run(command);
    EXPECT_EQ(compared.status, 0) << compared.output;
}

TEST_F(PlistInterop, SpecialRealsAndFractionsOfSeconds) {
    Ref<> plist = Load("special.xml");
    ASSERT_TRUE(plist);
    EXPECT_TRUE(std::isnan(AsDouble(At(plist, "nan"))));
    EXPECT_EQ(AsDouble(Item(At(plist, "infinities"), 0)), INFINITY);
    EXPECT_EQ(AsDouble(Item(At(plist, "infinities"), 1)), -INFINITY);
    Ref<> binary = Load("special.bin");
    ASSERT_TRUE(binary);
    double fraction = CFDateGetAbsoluteTime(static_cast<CFDateRef>(At(binary, "fraction")));
    // Once the whole seconds are taken off, 0.5 remains.
    EXPECT_EQ(fraction - std::floor(fraction), 0.5) << "the binary format keeps fractions";
    auto xml = XML(binary);
    ASSERT_TRUE(xml);
    // The XML form keeps whole seconds only.
    EXPECT_NE(xml->find("<date>2010-06-01T12:00:00Z</date>"), std::string::npos);
    EXPECT_NE(xml->find("<real>+infinity</real>"), std::string::npos);
    EXPECT_NE(xml->find("<real>-infinity</real>"), std::string::npos);
    EXPECT_NE(xml->find("<real>nan</real>"), std::string::npos);
    // A real with no fractional part is written without a decimal point.
    EXPECT_NE(xml->find("<real>86400</real>"), std::string::npos);
}

}  // namespace
