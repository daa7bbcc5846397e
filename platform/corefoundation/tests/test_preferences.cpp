// Preferences: one XML property-list file per domain in the user's config folder, shared
// between processes through synchronisation.
#include "CFTestHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

using cftest::Pool;
using cftest::Ref;
using cftest::Str;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Checks the preferences API from two sides: this process sets and reads values through the
// CFPreferences calls, and a separate command-line tool reads or writes the same domain, so each
// test sees what actually reached the file. The fixture gives every test a temporary home, whose
// config folder holds the domain's file, and a domain named after the running test. Values set
// here stay in memory until CFPreferencesAppSynchronize, which is also the point where this
// process picks up what the tool wrote. Tool results carry an exit status and captured output, and
// the tests compare the output as text with its trailing newline.
class Preferences : public ::testing::Test {
protected:
    // A domain of its own per test: the process keeps every domain it has read.
    Preferences()
        : myName(std::string("com.quorvex.test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name()),
          myDomain(Str(myName)) {}

    // Path of the domain's file: the config folder, then the domain name with ".plist" appended.
    std::string File() const { return myHome.ConfigHome() + "/" + myName + ".plist"; }
    void Set(const char *key, CFPropertyListRef value) { CFPreferencesSetAppValue(Str(key), value, myDomain); }
    // Reduces a lookup to one string: "<absent>" when there is no value, "<not a string>" when the
    // value is not text. Neither marker is a value that any test sets.
    std::string Get(const char *key) {
        Ref<> value(CFPreferencesCopyAppValue(Str(key), myDomain));
        return value ? cftest::Text(value).value_or("<not a string>") : "<absent>";
    }
    // The tool's path goes first as argv[0], and the given arguments follow in order.
    testsupport::CommandResult Tool(const std::vector<std::string> &args) {
        std::vector<std::string> argv{PREFERENCES_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::Run(argv);
    }

    // Temporary home for this test; ConfigHome() is the folder that File() and the directory count
    // in the failed-write test refer to.
    testsupport::TempHome myHome;
    const std::string myName;
    // The CFString form of myName, built once in the constructor and passed to every app-value
    // call.
    const Ref<CFStringRef> myDomain;
};

TEST_F(Preferences, AValueSynchronisedByOneProcessIsReadByAnother) {
    Set("displaymenu", kCFBooleanFalse);
    ASSERT_TRUE(CFPreferencesAppSynchronize(myDomain));
    EXPECT_EQ(Tool({"get", myName, "displaymenu"}).output, "false\n");

    ASSERT_EQ(Tool({"set", myName, "colour", "blue"}).status, 0);
    EXPECT_EQ(Get("colour"), "<absent>");  // not before this process synchronises
    ASSERT_TRUE(CFPreferencesAppSynchronize(myDomain));
    EXPECT_EQ(Get("colour"), "blue");

    // Each process writes its own changes over what the other wrote.
    Set("size", CFSTR("large"));
    // After this synchronise, the file holds the tool's colour, the earlier displaymenu and this
    // process's size: merging kept each side's keys.
    ASSERT_TRUE(CFPreferencesAppSynchronize(myDomain));
    EXPECT_EQ(Tool({"get", myName, "colour"}).output, "blue\n");
    EXPECT_EQ(Tool({"get", myName, "displaymenu"}).output, "false\n");
    EXPECT_EQ(Tool({"get", myName, "size"}).output, "large\n");
}

TEST_F(Preferences, TheFileIsAnXmlPropertyList) {
    Set("count", cftest::Int64(42));
    Set("displaymenu", kCFBooleanTrue);
    Set("name", CFSTR("Trovemark"));
    ASSERT_TRUE(CFPreferencesAppSynchronize(myDomain));

    // rfind with position 0 only matches at the start, so the file must begin with the XML
    // declaration.
    EXPECT_EQ(ReadFile(File()).rfind("<?xml", 0), 0u);
    struct stat info;
    ASSERT_EQ(stat(File().c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits from st_mode, leaving just the permissions: read
    // and write for the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Python's plistlib parses the file on its own, and sorting the items gives a stable order.
    // The expected line shows 42 coming back as an int and True as a bool, so the types survived.
    auto python = testsupport::Run({"python3", "-c",
                       "import plistlib, sys\n"
                       "print(sorted(plistlib.load(open(sys.argv[1], 'rb')).items()))",
                       File()});
    EXPECT_EQ(python.status, 0);
    EXPECT_EQ(python.output, "[('count', 42), ('displaymenu', True), ('name', 'Trovemark')]\n");
}

TEST_F(Preferences, ANullValueRemovesTheKey) {
    Set("gone", CFSTR("soon"));
    Set("kept", CFSTR("yes"));
    ASSERT_TRUE(CFPreferencesAppSynchronize(myDomain));
    // A null value removes the key in memory at once, before any synchronise.
    Set("gone", nullptr);
    EXPECT_EQ(Get("gone"), "<absent>");
    ASSERT_TRUE(CFPreferencesAppSynchronize(myDomain));
    // Exit status 3 is what the tool's get is expected to return for a key the file lacks.
    EXPECT_EQ(Tool({"get", myName, "gone"}).status, 3);
    EXPECT_EQ(Tool({"get", myName, "kept"}).output, "yes\n");
}

TEST_F(Preferences, BooleanValuesAcceptTheUsualForms) {
    Pool pool;
    CFNumberRef numberOne = pool(cftest::Int64(1)), numberZero = pool(cftest::Int64(0));
    CFNumberRef numberHalf = pool(cftest::Double(0.5));
    CFDataRef data = pool(cftest::Bytes("1"));
    struct Case {
        CFPropertyListRef value;
        Boolean result;
        Boolean valid;
    };
    // Any nonzero number is true, 0.5 included. Strings match yes, true, no and false in upper or
    // lower case. Unknown text, empty text, data and a removed key all give false and clear valid.
    const Case cases[] = {
        {kCFBooleanTrue, true, true},   {kCFBooleanFalse, false, true}, {numberOne, true, true},
        {numberZero, false, true},      {numberHalf, true, true},       {CFSTR("YES"), true, true},
        {CFSTR("yes"), true, true},     {CFSTR("NO"), false, true},     {CFSTR("true"), true, true},
        {CFSTR("FALSE"), false, true},  {CFSTR("maybe"), false, false}, {CFSTR(""), false, false},
        {data, false, false},           {nullptr, false, false},
    };
    for (const Case &c : cases) {
        Set("displaymenu", c.value);
        // valid starts as the opposite of the expected flag, so the check passes only if the call
        // writes it.
        Boolean valid = !c.valid;
        // &c - cases is the index of the case, printed when a check fails.
        EXPECT_EQ(CFPreferencesGetAppBooleanValue(CFSTR("displaymenu"), myDomain, &valid), c.result)
            << "case " << (&c - cases);
        EXPECT_EQ(valid, c.valid) << "case " << (&c - cases);
    }
}

TEST_F(Preferences, IntegerValuesAcceptNumbersAndDecimalText) {
    Ref<CFNumberRef> number = cftest::Int64(1073741824);
    struct Case {
        CFPropertyListRef value;
        CFIndex result;
        Boolean valid;
    };
    // Signed decimal text parses. Trailing characters, empty text and booleans are not integers,
    // so they give 0 with valid false.
    const Case cases[] = {
        {number, 1073741824, true}, {CFSTR("-30"), -30, true}, {CFSTR("30s"), 0, false},
        {CFSTR(""), 0, false},      {kCFBooleanTrue, 0, false}, {nullptr, 0, false},
    };
    for (const Case &c : cases) {
        Set("largesize", c.value);
        Boolean valid = !c.valid;
        EXPECT_EQ(CFPreferencesGetAppIntegerValue(CFSTR("largesize"), myDomain, &valid), c.result)
            << "case " << (&c - cases);
        EXPECT_EQ(valid, c.valid) << "case " << (&c - cases);
    }
}

// The other process gets a config folder that it cannot write (a read-only bind mount; the
// tests run as root) or that fills up during the write (a tiny tmpfs), each in a mount
// namespace of its own, and shows the file after its attempt.
TEST_F(Preferences, AFailedWriteAnswersFalseAndKeepsTheOldFile) {
    Set("colour", CFSTR("red"));
    ASSERT_TRUE(CFPreferencesAppSynchronize(myDomain));
    // The bytes this process wrote. After each failed attempt, the script's output must equal them
    // exactly.
    const std::string before = ReadFile(File());
    const std::string folder = myHome.ConfigHome();
    struct Case {
        const char *why;
        const char *prepare;
        std::string colour;
    };
    // Inside the script, "$1" to "$5" are the folder, the file name, the tool, the domain and the
    // colour; "sh" fills $0. The second case copies the file aside, mounts an 8 KiB tmpfs over the
    // folder and copies the file back, so a 65536-character value cannot fit.
    const Case cases[] = {
        {"read-only folder", "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"", "green"},
        {"full file system",
         "cp \"$1/$2\" \"$1.saved\" && mount -t tmpfs -o size=8k tmpfs \"$1\" && cp \"$1.saved\" \"$1/$2\"",
         std::string(65536, 'g')},
    };
    for (const Case &c : cases) {
        // If the preparation fails, the script exits 9, which the tool's own status cannot be
        // confused with. Otherwise it exits with the tool's status after printing the file.
        auto result = testsupport::Run(
            {"unshare", "-m", "--propagation", "private", "sh", "-c",
             std::string(c.prepare) + " || exit 9; \"$3\" set \"$4\" colour \"$5\"; status=$?; cat \"$1/$2\"; exit $status",
             "sh", folder, myName + ".plist", PREFERENCES_TOOL, myName, c.colour});
        // Status 9 or a permission message means the mount could not be made, so the test skips
        // rather than fails. Without root, the skip gives that as the reason.
        if (result.status == 9 || result.output.find("Operation not permitted") != std::string::npos) {
            if (geteuid() != 0) GTEST_SKIP() << "needs root, for a mount namespace of its own";
            GTEST_SKIP() << "no mount namespace here: " << result.output;
        }
        // Exit status 1 is the tool's answer when its synchronise failed.
        EXPECT_EQ(result.status, 1) << c.why;
        EXPECT_EQ(result.output, before) << c.why;
    }
    // The mounts were private to the child namespace, so the real folder must hold only the plist,
    // and no temporary file from either attempt.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);  // no temporary file left
    EXPECT_EQ(Tool({"get", myName, "colour"}).output, "red\n");
}

TEST_F(Preferences, AnUnreadableFileReadsAsDefaultsAndIsReplacedByTheNextWrite) {
    // Cases: unparsable bytes, XML cut off inside the dict, a well-formed plist whose root is an
    // array rather than a dict, another unparsable byte string, and an empty file.
    const std::string cases[] = {
        "garbage \x01\x02\xff",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>displaymenu</key>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><false/></array></plist>",
        "bplist00\xff\xff\xff\xff",
        "",
    };
    for (const std::string &contents : cases) {
        WriteFile(File(), contents);
        // Synchronising over an unreadable file still answers true; the domain then reads as
        // empty, so displaymenu is false and not valid.
        EXPECT_TRUE(CFPreferencesAppSynchronize(myDomain));
        Boolean valid = true;
        EXPECT_FALSE(CFPreferencesGetAppBooleanValue(CFSTR("displaymenu"), myDomain, &valid));
        EXPECT_FALSE(valid) << contents;
    }
    // The next write replaces the bad file with a readable one, as the tool's get confirms.
    Set("displaymenu", kCFBooleanFalse);
    ASSERT_TRUE(CFPreferencesAppSynchronize(myDomain));
    EXPECT_EQ(Tool({"get", myName, "displaymenu"}).output, "false\n");
}

// Preference files are used only when they are real files of the user.
TEST_F(Preferences, ASymbolicLinkInPlaceOfTheFileIsNotFollowed) {
    const std::string elsewhere = myHome.Home() + "/elsewhere.plist";
    const std::string planted =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>colour</key><string>planted</string></dict></plist>";
    WriteFile(elsewhere, planted);
    // File() becomes a symbolic link to a valid plist outside the config folder.
    ASSERT_EQ(symlink(elsewhere.c_str(), File().c_str()), 0);
    ASSERT_TRUE(CFPreferencesAppSynchronize(myDomain));
    EXPECT_EQ(Get("colour"), "<absent>");
    Set("colour", CFSTR("own"));
    ASSERT_TRUE(CFPreferencesAppSynchronize(myDomain));
    // The write did not go through the link: the target is unchanged, and the link's place now
    // holds a regular file.
    EXPECT_EQ(ReadFile(elsewhere), planted);
    EXPECT_FALSE(std::filesystem::is_symlink(File()));
}

TEST_F(Preferences, DomainNamesThatCouldLeaveTheConfigFolderAreRefused) {
    // Cases: an empty name, a parent step, a slash, a bare "..", and an absolute path. The set is
    // attempted, but synchronise answers false and the copy finds nothing, so the value is not
    // kept even in memory.
    for (const char *name : {"", "../escape", "sub/domain", "..", "/tmp/absolute"}) {
        Ref<CFStringRef> domain = Str(name);
        CFPreferencesSetAppValue(CFSTR("key"), CFSTR("value"), domain);
        EXPECT_FALSE(CFPreferencesAppSynchronize(domain)) << name;
        EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("key"), domain), nullptr) << name;
    }
    // This is where "../escape" would land if the config folder sat directly inside the home.
    EXPECT_FALSE(Exists(myHome.Home() + "/escape.plist"));
    // A null domain is refused the same way.
    EXPECT_FALSE(CFPreferencesAppSynchronize(nullptr));
}

TEST_F(Preferences, TheCurrentApplicationIsTheEnclosingBundlesIdentifier) {
    testsupport::TempDir bundle;
    const std::string macos = bundle / "Fake.app/Contents/MacOS";
    testsupport::MakeDirs(macos);
    // A copy of the tool is placed inside Fake.app/Contents/MacOS, with Info.plist two levels up.
    // Given "-" as its domain, the tool uses the current application, so the file is named after
    // the bundle identifier.
    std::filesystem::copy_file(PREFERENCES_TOOL, macos + "/preferences_tool");
    WriteFile(bundle / "Fake.app/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>CFBundleIdentifier</key><string>com.example.Fake</string></dict></plist>\n");
    EXPECT_EQ(testsupport::Run({macos + "/preferences_tool", "set", "-", "colour", "bundled"}).status, 0);
    EXPECT_TRUE(Exists(myHome.ConfigHome() + "/com.example.Fake.plist"));

    // Outside a bundle the program's own name stands in.
    EXPECT_EQ(Tool({"set", "-", "colour", "loose"}).status, 0);
    EXPECT_TRUE(Exists(myHome.ConfigHome() + "/preferences_tool.plist"));
}

TEST_F(Preferences, EveryUserAndHostScopeUsesTheUsersFile) {
    // Any-user with current-host is written to the same per-user file that the tool reads.
    CFPreferencesSetValue(CFSTR("scope"), CFSTR("shared"), myDomain, kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
    ASSERT_TRUE(CFPreferencesSynchronize(myDomain, kCFPreferencesAnyUser, kCFPreferencesCurrentHost));
    EXPECT_EQ(Tool({"get", myName, "scope"}).output, "shared\n");
    // Reading back in the opposite scope (current user, any host) finds the same value, and the
    // key list holds just that one key.
    Ref<> value(CFPreferencesCopyValue(CFSTR("scope"), myDomain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
    EXPECT_EQ(cftest::Text(value), "shared");
    Ref<CFArrayRef> keys(CFPreferencesCopyKeyList(myDomain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
    ASSERT_TRUE(keys);
    EXPECT_EQ(CFArrayGetCount(keys), 1);
    // A null user is refused, and synchronise answers false.
    EXPECT_FALSE(CFPreferencesSynchronize(myDomain, nullptr, kCFPreferencesCurrentHost));
}

}  // namespace
