// Bundles: the Carbon bundle and the constants read through it, bundles made from folders,
// and the main bundle of a program placed in a bundle tree.
#include <CFBoolean.h>
#include <CFBundle.h>
#include <CFDictionary.h>
#include <CFPreferences.h>
#include <CFString.h>
#include <CFURL.h>

#include <CoreFoundation/CoreFoundation.h>

#include <Errors.h>
#include <SoftLink.h>
#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

using namespace CoreFoundation;
using testsupport::MakeDirs;
using testsupport::TempDir;
using testsupport::WriteFile;

// A string constant of this program, read back through its main bundle.
extern "C" __attribute__((visibility("default"))) CFStringRef TrovemarkTestString;
// Made during static initialisation and exported with default visibility, so the main bundle can
// find it by name.
CFStringRef TrovemarkTestString = CFStringCreateWithCString(nullptr, "exported", kCFStringEncodingUTF8);

namespace {

// Exactly four keys; the info dictionary test counts them.
std::string InfoPlist(const std::string &identifier, const std::string &executable) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "\t<key>CFBundleIdentifier</key>\n\t<string>" + identifier + "</string>\n"
           "\t<key>CFBundleExecutable</key>\n\t<string>" + executable + "</string>\n"
           "\t<key>CFBundleShortVersionString</key>\n\t<string>1.0.2</string>\n"
           "\t<key>CFBundleVersion</key>\n\t<string>102</string>\n"
           "</dict>\n</plist>\n";
}

// Name.app/Contents with Info.plist, MacOS/<executable>, Resources/ and, if asked, Frameworks/.
std::string MakeBundle(const TempDir &dir, const std::string &name, const std::string &identifier,
                       bool withFrameworks) {
    // Contents lies inside Name.app; the bundle root, not Contents, is returned.
    const std::string contents = dir / (name + ".app/Contents");
    MakeDirs(contents + "/MacOS");
    MakeDirs(contents + "/Resources");
    if (withFrameworks) MakeDirs(contents + "/Frameworks");
    // The executable key is the bundle's own name, matching the MacOS file the tests place there.
    WriteFile(contents + "/Info.plist", InfoPlist(identifier, name));
    return dir / (name + ".app");
}

// Joins the prefix to an absolute path as it stands, without encoding.
std::string FileURL(const std::string &path) { return "file://" + path; }

// Splits each line at its first '=', so a value may itself hold '='; lines without one are skipped
// and a repeated name keeps its last value.
std::map<std::string, std::string> Lines(const std::string &output) {
    std::map<std::string, std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) lines[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return lines;
}

}  // namespace

TEST(CarbonFramework, IsThisCoreFoundationLibrary) {
    const auto carbon = CFBundle::CarbonFramework();
    ASSERT_NE(carbon, nullptr);
    // The bundle is made once: a second call answers the same wrapper.
    EXPECT_EQ(CFBundle::CarbonFramework(), carbon);
    EXPECT_FALSE(carbon->IsNULL());
    // The Carbon identifier is expected even though the executable is the Core Foundation library.
    EXPECT_EQ(carbon->Identifier(), QString("com.apple.Carbon"));
    ASSERT_NE(carbon->ExecutableFile(), nullptr);
    EXPECT_TRUE(carbon->ExecutableFile()->StringValue().contains("libCoreFoundation.so")) << carbon->ExecutableFile()->StringValue().toStdString();
}

TEST(CarbonFramework, ConstantsAreTheLibrarysOwn) {
    const struct {
        const char *name;
        const void *address;
    } constants[] = {
        {"kCFBooleanTrue", &kCFBooleanTrue},
        {"kCFBooleanFalse", &kCFBooleanFalse},
        {"kCFNull", &kCFNull},
        {"kCFNumberNaN", &kCFNumberNaN},
        {"kCFNumberPositiveInfinity", &kCFNumberPositiveInfinity},
        {"kCFNumberNegativeInfinity", &kCFNumberNegativeInfinity},
        {"kCFAbsoluteTimeIntervalSince1904", &kCFAbsoluteTimeIntervalSince1904},
        {"kCFTypeArrayCallBacks", &kCFTypeArrayCallBacks},
        {"kCFTypeDictionaryKeyCallBacks", &kCFTypeDictionaryKeyCallBacks},
        {"kCFTypeDictionaryValueCallBacks", &kCFTypeDictionaryValueCallBacks},
        {"kCFPreferencesAnyUser", &kCFPreferencesAnyUser},
        {"kCFPreferencesCurrentHost", &kCFPreferencesCurrentHost},
    };
    const auto carbon = CFBundle::CarbonFramework();
    // Each named constant must be found at the very address this program links against.
    for (const auto &constant : constants)
        EXPECT_EQ(carbon->DataPointerNotRetained(constant.name), constant.address) << constant.name;
    EXPECT_EQ(*static_cast<const double *>(carbon->DataPointerNotRetained("kCFAbsoluteTimeIntervalSince1904")),
              3061152000.0);
    // An unknown name answers null rather than raising.
    EXPECT_EQ(carbon->DataPointerNotRetained("kCFNoSuchConstant"), nullptr);
    // The preference scopes read through Carbon are the linked constants.
    EXPECT_EQ(CFPreferences::AnyUser(), kCFPreferencesAnyUser);
    EXPECT_EQ(CFPreferences::CurrentHost(), kCFPreferencesCurrentHost);
}

// In a process of its own: the failed first call must be the first use of the cache.
TEST(CarbonFrameworkDeathTest, AFailedFirstCallIsNeverRetried) {
    // The threadsafe style re-runs the test binary for the child, so the child's Carbon cache
    // starts empty.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 0 only when the first call raised and, after the hiding ended, the bundle
    // stayed nil and GetTrue raised NilObjectException.
    EXPECT_EXIT(
        {
            bool raised = false;
            {
                framework::HiddenFunction hidden("Carbon.framework", "CFBundleGetBundleWithIdentifier");
                try {
                    // While the lookup function is hidden, this first call is expected to raise
                    // FunctionNotFoundException.
                    CFBundle::CarbonFramework();
                } catch (const framework::FunctionNotFoundException &) {
                    raised = true;
                }
            }
            bool nilLater = CFBundle::CarbonFramework() == nullptr;
            try {
                CFBoolean::GetTrue();  // reads its constant through the nil Carbon bundle
                // Reached only when GetTrue did not raise, which makes the child exit 1.
                nilLater = false;
            } catch (const framework::NilObjectException &) {
            }
            std::exit(raised && nilLater ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NewCFBundle, UnknownIdentifierGivesAWrapperOfNothing) {
    // An identifier no bundle has still gives a wrapper, one that holds nothing; each query below
    // answers nil or empty.
    const auto bundle = CFBundle::NewCFBundle(QString("com.quorvex.NoSuchBundle"));
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(bundle->IsNULL());
    EXPECT_EQ(bundle->ExecutableFile(), nullptr);
    EXPECT_EQ(bundle->ResourcesDirectory(), nullptr);
    EXPECT_EQ(bundle->FrameworksDirectory(), nullptr);
    EXPECT_EQ(bundle->URL(), nullptr);
    EXPECT_EQ(bundle->InfoDictionary(), nullptr);
    EXPECT_EQ(bundle->InfoDictionaryValue("CFBundleIdentifier"), nullptr);
    EXPECT_EQ(bundle->Identifier(), QString());
    EXPECT_EQ(bundle->DataPointerNotRetained("kCFNull"), nullptr);
    EXPECT_EQ(bundle->StringPointerRetained("kCFPreferencesAnyUser"), nullptr);
    // A nil URL, unlike an unknown identifier, gives nil itself.
    EXPECT_EQ(CFBundle::NewCFBundle(std::shared_ptr<CFURL>{}), nullptr);
}

TEST(NewCFBundle, FromTheURLOfABundleFolder) {
    TempDir dir;
    const std::string path = MakeBundle(dir, "Sample", "com.quorvex.Sample", false);
    // An empty executable file, so ExecutableFile has a file to answer.
    WriteFile(path + "/Contents/MacOS/Sample", "");
    const auto bundle = CFBundle::NewCFBundle(std::make_shared<CFURL>(QString::fromStdString(FileURL(path))));
    ASSERT_NE(bundle, nullptr);
    ASSERT_FALSE(bundle->IsNULL());
    EXPECT_EQ(bundle->Identifier(), QString("com.quorvex.Sample"));
    // Folder URLs end in a slash; the executable's does not.
    EXPECT_EQ(bundle->URL()->StringValue(), QString::fromStdString(FileURL(path) + "/"));
    EXPECT_EQ(bundle->ExecutableFile()->StringValue(), QString::fromStdString(FileURL(path) + "/Contents/MacOS/Sample"));
    EXPECT_EQ(bundle->ResourcesDirectory()->StringValue(), QString::fromStdString(FileURL(path) + "/Contents/Resources/"));
    // No Frameworks folder was made, so it answers nil.
    EXPECT_EQ(bundle->FrameworksDirectory(), nullptr);
    const auto version = std::dynamic_pointer_cast<CFString>(bundle->InfoDictionaryValue("CFBundleVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->StringValue(), QString("102"));
    EXPECT_EQ(bundle->InfoDictionaryValue(""), nullptr);
    EXPECT_EQ(bundle->InfoDictionaryValue("NoSuchKey"), nullptr);
    // Four: only the keys InfoPlist wrote.
    EXPECT_EQ(bundle->InfoDictionary()->Count(), 4);
    EXPECT_EQ(bundle->DataPointerNotRetained("kCFNull"), nullptr);  // not loaded
    // A folder that does not exist gives a wrapper of nothing, not nil.
    EXPECT_TRUE(CFBundle::NewCFBundle(std::make_shared<CFURL>(QString::fromStdString(FileURL(dir / "Missing.app"))))->IsNULL());
}

TEST(CFBundle, ReadsStringsFromTheMainBundleImage) {
    const auto application = CFBundle::Application();
    ASSERT_NE(application, nullptr);
    // The main bundle wrapper is also made once and reused.
    EXPECT_EQ(CFBundle::Application(), application);
    const CFIndex before = CFGetRetainCount(TrovemarkTestString);
    CFStringRef string = application->StringPointerRetained("TrovemarkTestString");
    EXPECT_EQ(string, TrovemarkTestString);
    // The retained lookup adds exactly one retain, given back just after.
    EXPECT_EQ(CFGetRetainCount(TrovemarkTestString), before + 1);
    CFRelease(string);
    EXPECT_EQ(application->StringPointerRetained("NoSuchSymbol"), nullptr);
}

TEST(CFBundle, ResourceAlwaysRaises) {
    // Expected to raise RuntimeException even on the Carbon bundle.
    EXPECT_THROW(CFBundle::CarbonFramework()->Resource("a", "b", "c"), framework::RuntimeException);
}

TEST(MainBundle, OfAProgramPlacedInABundleTree) {
    TempDir dir;
    const std::string path = MakeBundle(dir, "Probe", "com.quorvex.Probe", true);
    const std::string program = path + "/Contents/MacOS/Probe";
    // The probe is copied into MacOS under the bundle's executable name, so its main bundle is the
    // Probe.app tree.
    ASSERT_EQ(testsupport::Run({"cp", PROBE_PATH, program}).status, 0);
    // One key the plist has and one it lacks, which the probe prints as nil.
    const auto result = testsupport::Run({program, "bundle", "CFBundleShortVersionString", "NoSuchKey"});
    ASSERT_EQ(result.status, 0) << result.output;
    auto lines = Lines(result.output);
    EXPECT_EQ(lines["identifier"], "com.quorvex.Probe");
    EXPECT_EQ(lines["url"], FileURL(path) + "/");
    EXPECT_EQ(lines["executable"], FileURL(program));
    EXPECT_EQ(lines["resources"], FileURL(path) + "/Contents/Resources/");
    // Unlike the folder-made bundle above, this tree has Frameworks, so the folder is answered.
    EXPECT_EQ(lines["frameworks"], FileURL(path) + "/Contents/Frameworks/");
    EXPECT_EQ(lines["CFBundleShortVersionString"], "1.0.2");
    EXPECT_EQ(lines["NoSuchKey"], "nil");
}

TEST(MainBundle, OfAProgramOutsideABundleIsItsFolder) {
    // Run where it was built, the probe has no bundle tree around it.
    const auto result = testsupport::Run({PROBE_PATH, "bundle"});
    ASSERT_EQ(result.status, 0) << result.output;
    auto lines = Lines(result.output);
    // No Info.plist, so no identifier; the bundle URL is the probe's own folder, with a trailing
    // slash.
    EXPECT_EQ(lines["identifier"], "");
    EXPECT_EQ(lines["executable"], FileURL(PROBE_PATH));
    EXPECT_EQ(lines["url"], FileURL(std::string(TM_BINARY_DIR) + "/tests/"));
}
