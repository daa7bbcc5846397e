// Typed access to dictionary values and property-list files.
#include "CFHolder.h"
#include "Utility.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace testsupport;

namespace {

// Each test gets a fresh empty mutable dictionary, owned by the CFHolder, and its own temporary
// folder.
class PropertyListTest : public ::testing::Test {
protected:
    CFHolder<CFMutableDictionaryRef> myDict{Utility::NewPropertyListData()};
    TempDir myDir;
};

TEST_F(PropertyListTest, ValuesSurviveAWriteAndARead) {
    CFMutableDictionaryRef dict = myDict.get();
    Utility::SetBooleanValue(dict, CFSTR("on"), true);
    Utility::SetBooleanValue(dict, CFSTR("off"), false);
    // 2^40 + 1 needs more than 32 bits, so the round trip fails if the value passes through a
    // 32-bit integer anywhere.
    Utility::SetIntegerValue(dict, CFSTR("big"), (int64_t{1} << 40) + 1);
    Utility::SetIntegerValue(dict, CFSTR("negative"), -7);
    // The fraction .25 is exact in binary, so the value can be compared for exact equality after
    // the round trip.
    Utility::SetDoubleValue(dict, CFSTR("time"), 787654321.25);
    // Non-ASCII UTF-8 of more than one length per character must come back byte for byte.
    Utility::SetStringValue(dict, CFSTR("name"), "R\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93");
    Utility::SetStringValue(dict, CFSTR("empty"), "");
    ASSERT_TRUE(Utility::SavePropertyListAs(dict, myDir / "record.plist"));
    // The file starts with the XML declaration, so the save writes the XML form.
    EXPECT_EQ(ReadFile(myDir / "record.plist").rfind("<?xml", 0), 0u);

    const CFHolder<CFDictionaryRef> read(Utility::GetPropertyListData(myDir / "record.plist"));
    ASSERT_TRUE(read);
    // CFEqual compares the whole dictionary read against the one written, so no key may be lost,
    // added or changed in kind.
    EXPECT_TRUE(CFEqual(read.get(), dict));
    EXPECT_TRUE(Utility::GetBooleanValue(read.get(), CFSTR("on")));
    EXPECT_FALSE(Utility::GetBooleanValue(read.get(), CFSTR("off")));
    EXPECT_EQ(Utility::GetIntegerValue(read.get(), CFSTR("big")), (int64_t{1} << 40) + 1);
    EXPECT_EQ(Utility::GetIntegerValue(read.get(), CFSTR("negative")), -7);
    EXPECT_EQ(Utility::GetDoubleValue(read.get(), CFSTR("time")), 787654321.25);
    EXPECT_EQ(Utility::GetStringValue(read.get(), CFSTR("name")), "R\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93");
    EXPECT_EQ(Utility::GetStringValue(read.get(), CFSTR("empty")), "");
}

TEST_F(PropertyListTest, AValueOfAnotherKindReadsAsEmpty) {
    CFMutableDictionaryRef dict = myDict.get();
    Utility::SetIntegerValue(dict, CFSTR("one"), 1);
    Utility::SetBooleanValue(dict, CFSTR("true"), true);
    Utility::SetStringValue(dict, CFSTR("text"), "12");
    Utility::SetDoubleValue(dict, CFSTR("fraction"), 2.75);

    // A number does not read as a boolean, a boolean does not read as an integer, and text does
    // not read as a number or the reverse.
    EXPECT_FALSE(Utility::GetBooleanValue(dict, CFSTR("one")));
    EXPECT_EQ(Utility::GetIntegerValue(dict, CFSTR("true")), 0);
    EXPECT_EQ(Utility::GetIntegerValue(dict, CFSTR("text")), 0);
    EXPECT_EQ(Utility::GetStringValue(dict, CFSTR("one")), "");
    EXPECT_EQ(Utility::GetStringValue(dict, CFSTR("missing")), "");
    // Numbers convert between kinds, losing what does not fit.
    EXPECT_EQ(Utility::GetDoubleValue(dict, CFSTR("one")), 1.0);
    // 2.75 comes back as 2: the fraction is dropped, not rounded.
    EXPECT_EQ(Utility::GetIntegerValue(dict, CFSTR("fraction")), 2);
    // GetDictionaryValue answers the value only when its type ID is the one asked for.
    EXPECT_EQ(Utility::GetDictionaryValue(dict, CFSTR("one"), CFStringGetTypeID()), nullptr);
    EXPECT_NE(Utility::GetDictionaryValue(dict, CFSTR("one"), CFNumberGetTypeID()), nullptr);

    // A null dictionary or a null key reads as empty, like a missing key.
    EXPECT_EQ(Utility::GetDictionaryValue(nullptr, CFSTR("one"), CFNumberGetTypeID()), nullptr);
    EXPECT_EQ(Utility::GetIntegerValue(dict, nullptr), 0);
    EXPECT_EQ(Utility::GetStringValue(nullptr, CFSTR("text")), "");
}

TEST_F(PropertyListTest, SettersReplaceAndIgnoreNulls) {
    CFMutableDictionaryRef dict = myDict.get();
    Utility::SetIntegerValue(dict, CFSTR("n"), 1);
    Utility::SetIntegerValue(dict, CFSTR("n"), 2);
    EXPECT_EQ(Utility::GetIntegerValue(dict, CFSTR("n")), 2);
    // Setting a key again replaces its value and keeps a single entry.
    EXPECT_EQ(CFDictionaryGetCount(dict), 1);
    // The dictionary holds the only reference to what a setter made.
    EXPECT_EQ(CFGetRetainCount(CFDictionaryGetValue(dict, CFSTR("n"))), 1);

    Utility::SetStringValue(nullptr, CFSTR("s"), "x");
    Utility::SetBooleanValue(dict, nullptr, true);
    Utility::SetDoubleValue(nullptr, nullptr, 1.0);
    // Text that is not UTF-8 makes no string and changes nothing.
    Utility::SetStringValue(dict, CFSTR("n"), "\xFF\xFE");
    EXPECT_EQ(Utility::GetIntegerValue(dict, CFSTR("n")), 2);
    EXPECT_EQ(CFDictionaryGetCount(dict), 1);
}

// Only a file whose top level is a dictionary qualifies: an array, an empty file, a cut-off file
// and a missing file all give null.
TEST_F(PropertyListTest, OnlyADictionaryFileReadsAsData) {
    WriteFile(myDir / "array.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><string>a</string></array></plist>\n");
    WriteFile(myDir / "empty.plist", "");
    WriteFile(myDir / "broken.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>");
    for (const char *name : {"array.plist", "empty.plist", "broken.plist", "missing.plist"})
        EXPECT_EQ(Utility::GetPropertyListData(myDir / name), nullptr) << name;
}

TEST_F(PropertyListTest, ABinaryFileReads) {
    // python3's plistlib writes the binary form, so this read cannot depend on the XML form.
    const CommandResult made = testsupport::Run({"python3", "-c",
                                    "import plistlib, sys\n"
                                    "plistlib.dump({'name': 'x', 'size': 5, 'directory': True},\n"
                                    "              open(sys.argv[1], 'wb'), fmt=plistlib.FMT_BINARY)",
                                    myDir / "binary.plist"});
    ASSERT_EQ(made.status, 0) << made.output;
    const CFHolder<CFDictionaryRef> read(Utility::GetPropertyListData(myDir / "binary.plist"));
    ASSERT_TRUE(read);
    EXPECT_EQ(Utility::GetStringValue(read.get(), CFSTR("name")), "x");
    EXPECT_EQ(Utility::GetIntegerValue(read.get(), CFSTR("size")), 5);
    EXPECT_TRUE(Utility::GetBooleanValue(read.get(), CFSTR("directory")));
}

TEST_F(PropertyListTest, AFailedSaveLeavesTheOldFile) {
    WriteFile(myDir / "settings.plist", "old");
    EXPECT_FALSE(Utility::SavePropertyListAs(nullptr, myDir / "settings.plist"));
    // A folder that does not exist makes the save fail.
    EXPECT_FALSE(Utility::SavePropertyListAs(myDict.get(), myDir / "missing/settings.plist"));

    // A number as key has no XML form: nothing is written over the old file.
    const int64_t three = 3;
    // A CFNumber used as a dictionary key, which the XML form has no way to write.
    const CFHolder<CFNumberRef> key(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &three));
    CFDictionarySetValue(myDict.get(), key.get(), kCFBooleanTrue);
    EXPECT_FALSE(Utility::SavePropertyListAs(myDict.get(), myDir / "settings.plist"));
    // The old contents are still there, so the failed save left the file as it was.
    EXPECT_EQ(ReadFile(myDir / "settings.plist"), "old");
}

}  // namespace
