// Bundles of the stand-in: folders with their parts and Info.plist, the main bundle of the
// test program, and the Carbon bundle that is this library.
#include "CFTestHelpers.h"

#include <CoreFoundation/CFBundle.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

using cftest::FileURL;
using cftest::Ref;
using cftest::Str;
using cftest::Text;
using testsupport::MakeDirs;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Wraps key/value entries in a minimal XML property-list document for an Info.plist.
std::string Info(const std::string &entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries + "</dict>\n</plist>\n";
}

std::string Entry(const std::string &key, const std::string &value) {
    return "<key>" + key + "</key><string>" + value + "</string>\n";
}

// The POSIX path of a URL that a Copy function answered; "none" for no URL.
std::string PathOf(CFURLRef url) {
    // Takes ownership, so the URL returned by the Copy function is released after use.
    Ref<CFURLRef> owned(url);
    if (!owned) return "none";
    char path[PATH_MAX];
    // "?" marks a URL that has no file-system path.
    if (!CFURLGetFileSystemRepresentation(owned, true, reinterpret_cast<UInt8 *>(path), sizeof path)) return "?";
    return path;
}

// The folder is passed as a directory URL.
Ref<CFBundleRef> Create(const std::string &folder) { return Ref<CFBundleRef>(CFBundleCreate(nullptr, FileURL(folder, true))); }

}  // namespace

// Builds the app layout with Contents, MacOS, Resources and Frameworks, and an Info.plist of
// exactly two keys, so the info dictionary count must be 2.
TEST(CFBundle, ABundleFolderAnswersItsPartsAndInfo) {
    TempDir dir;
    const std::string app = dir / "Sample.app";
    MakeDirs(app + "/Contents/MacOS");
    MakeDirs(app + "/Contents/Resources");
    MakeDirs(app + "/Contents/Frameworks");
    WriteFile(app + "/Contents/MacOS/Sample", "");
    WriteFile(app + "/Contents/Info.plist",
              Info(Entry("CFBundleIdentifier", "com.quorvex.Sample") + Entry("CFBundleExecutable", "Sample")));
    Ref<CFBundleRef> bundle = Create(app);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(CFGetTypeID(bundle), CFBundleGetTypeID());
    EXPECT_EQ(Text(Ref<CFStringRef>(CFCopyTypeIDDescription(CFBundleGetTypeID()))), "CFBundle");
    EXPECT_EQ(Text(CFBundleGetIdentifier(bundle)), "com.quorvex.Sample");
    EXPECT_EQ(PathOf(CFBundleCopyBundleURL(bundle)), app);
    EXPECT_EQ(PathOf(CFBundleCopyExecutableURL(bundle)), app + "/Contents/MacOS/Sample");
    EXPECT_EQ(PathOf(CFBundleCopyResourcesDirectoryURL(bundle)), app + "/Contents/Resources");
    EXPECT_EQ(PathOf(CFBundleCopyPrivateFrameworksURL(bundle)), app + "/Contents/Frameworks");
    EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle)), 2);
    EXPECT_EQ(Text(CFBundleGetValueForInfoDictionaryKey(bundle, Str("CFBundleExecutable"))), "Sample");
    EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(bundle, Str("NoSuchKey")), nullptr);
    EXPECT_EQ(CFBundleGetDataPointerForName(bundle, Str("kCFNull")), nullptr);  // not loaded
    // A bundle made with CFBundleCreate is not found by its identifier in this test.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(Str("com.quorvex.Sample")), nullptr);
}

// A folder with no Contents folder still makes a bundle: its Resources is found directly inside
// it, and the lack of an Info.plist gives an empty dictionary and no identifier.
TEST(CFBundle, WhatAFolderLacksIsNone) {
    TempDir dir;
    const std::string flat = dir / "flat";
    MakeDirs(flat + "/Resources");
    Ref<CFBundleRef> bundle = Create(flat);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(PathOf(CFBundleCopyResourcesDirectoryURL(bundle)), flat + "/Resources");
    EXPECT_EQ(PathOf(CFBundleCopyPrivateFrameworksURL(bundle)), "none");
    EXPECT_EQ(PathOf(CFBundleCopyExecutableURL(bundle)), "none");
    EXPECT_EQ(CFBundleGetIdentifier(bundle), nullptr);
    EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle)), 0);
}

TEST(CFBundle, InfoIsOutsideInput) {
    TempDir dir;
    const std::string app = dir / "Odd.app";
    MakeDirs(app + "/Contents/MacOS");
    WriteFile(dir / "outside", "");
    // An executable name that climbs out of the bundle with ".." yields no executable URL, even
    // though the target file exists.
    WriteFile(app + "/Contents/Info.plist", Info(Entry("CFBundleExecutable", "../../../outside")));
    EXPECT_EQ(PathOf(CFBundleCopyExecutableURL(Create(app))), "none");
    // Malformed Info.plist text still yields a bundle, with an empty info dictionary.
    WriteFile(app + "/Contents/Info.plist", "<plist><dict><key>broken");
    Ref<CFBundleRef> broken = Create(app);
    ASSERT_TRUE(broken);
    EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(broken)), 0);
}

// Refused inputs: a missing path, a regular file, a URL that is not a file URL and a null URL.
TEST(CFBundle, OnlyExistingFoldersMakeBundles) {
    TempDir dir;
    WriteFile(dir / "file", "");
    EXPECT_FALSE(Create(dir / "missing"));
    EXPECT_FALSE(Create(dir / "file"));
    Ref<CFURLRef> web(CFURLCreateWithString(nullptr, CFSTR("http://example.com/x.app/"), nullptr));
    EXPECT_EQ(CFBundleCreate(nullptr, web), nullptr);
    EXPECT_EQ(CFBundleCreate(nullptr, nullptr), nullptr);
}

TEST(CFBundle, TheMainBundleIsTheFolderOfThisProgram) {
    CFBundleRef main = CFBundleGetMainBundle();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(CFBundleGetMainBundle(), main);
    // readlink does not write a terminator, so the buffer starts zeroed and one byte is held back.
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string program = self;
    EXPECT_EQ(PathOf(CFBundleCopyExecutableURL(main)), program);
    // The main bundle's folder is the directory that holds the program, its path cut at the last
    // slash.
    EXPECT_EQ(PathOf(CFBundleCopyBundleURL(main)), program.substr(0, program.rfind('/')));
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(Str("com.quorvex.NoSuchBundle")), nullptr);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(nullptr), nullptr);
}

TEST(CFBundle, CarbonIsThisLibraryWithItsConstants) {
    // Looking the bundle up with a constant string and again with a newly created string must
    // return the same object.
    CFBundleRef carbon = CFBundleGetBundleWithIdentifier(CFSTR("com.apple.Carbon"));
    ASSERT_NE(carbon, nullptr);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(Str("com.apple.Carbon")), carbon);
    EXPECT_EQ(Text(CFBundleGetIdentifier(carbon)), "com.apple.Carbon");
    const struct {
        const char *name;
        const void *address;
    } constants[] = {
        {"kCFBooleanTrue", &kCFBooleanTrue},
        {"kCFNull", &kCFNull},
        {"kCFNumberNaN", &kCFNumberNaN},
        {"kCFAbsoluteTimeIntervalSince1904", &kCFAbsoluteTimeIntervalSince1904},
        {"kCFTypeArrayCallBacks", &kCFTypeArrayCallBacks},
        {"kCFTypeDictionaryValueCallBacks", &kCFTypeDictionaryValueCallBacks},
        {"kCFPreferencesAnyUser", &kCFPreferencesAnyUser},
    };
    // Each name must resolve to the address of the constant this program sees, so the test fails
    // if the bundle's lookup and the program's link see different copies.
    for (const auto &constant : constants)
        EXPECT_EQ(CFBundleGetDataPointerForName(carbon, Str(constant.name)), constant.address) << constant.name;
    EXPECT_EQ(CFBundleGetDataPointerForName(carbon, Str("kCFNoSuchConstant")), nullptr);
    EXPECT_EQ(CFBundleGetDataPointerForName(carbon, nullptr), nullptr);
    // The bundle's executable is the Core Foundation shared library itself.
    EXPECT_NE(PathOf(CFBundleCopyExecutableURL(carbon)).find("libCoreFoundation.so"), std::string::npos);
}
