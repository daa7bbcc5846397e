// Finding and launching applications among the bundles that enclose a program.
#include "BusSupport.h"
#include "Workspace.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Two identifiers for the nested bundles; every search starts from the inner program and must tell
// them apart by the whole identifier.
const std::string kOuter = "com.quorvex.Test.Outer";
const std::string kInner = "com.quorvex.Test.Inner";

// Outer.app holds Inner.app in its resources, as the application holds the agent.
class WorkspaceTest : public ::testing::Test {
protected:
    // The fixture is made anew for each test, with a fresh TempDir, so a test that rewrites
    // Info.plist or adds programs changes only its own bundles.
    void SetUp() override {
        MakeBundle(Outer(), kOuter, "Outer");
        MakeBundle(Inner(), kInner, "Inner");
    }

    // The layout ReadApplication reads: Info.plist naming the identifier and executable, and the
    // program under Contents/MacOS.
    static void MakeBundle(const std::string &bundle, const std::string &identifier, const std::string &executable) {
        MakeDirs(bundle + "/Contents/MacOS");
        WriteInfo(bundle, identifier, executable);
        WriteProgram(bundle + "/Contents/MacOS/" + executable);
    }

    // Writing replaces the whole plist, so a test can point CFBundleExecutable at another name
    // while the identifier stays.
    static void WriteInfo(const std::string &bundle, const std::string &identifier, const std::string &executable) {
        WriteFile(bundle + "/Contents/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
                  "<key>CFBundleExecutable</key><string>" + executable + "</string></dict></plist>\n");
    }

    // The program notes its process and session ids beside itself.
    static void WriteProgram(const std::string &program, mode_t mode = 0755) {
        // "set --" splits the stat line into positional parameters: $1 is the process id and $6
        // the session id, written as "pid session" and a newline into "ran" beside the program.
        WriteFile(program, "#!/bin/sh\nset -- $(cat /proc/$$/stat)\necho \"$1 $6\" > \"$(dirname \"$0\")/ran\"\n");
        // The mode is set after writing: 0755 makes a program that can be found, 0644 one that
        // must be refused.
        chmod(program.c_str(), mode);
    }

    std::string Outer() const { return dir / "Outer.app"; }
    // Inner.app lies inside Outer.app's Resources, so InnerProgram is enclosed by both bundles.
    std::string Inner() const { return Outer() + "/Contents/Resources/Inner.app"; }
    std::string InnerProgram() const { return Inner() + "/Contents/MacOS/Inner"; }

    const PrivateBus &bus = SessionBus();
    TempDir dir;
};

TEST_F(WorkspaceTest, EnclosingBundlesAreListedInnermostFirst) {
    // A path with no "….app" folder above it is enclosed by no bundle.
    EXPECT_EQ(workspace::EnclosingBundles(InnerProgram()), (std::vector<std::string>{Inner(), Outer()}));
    EXPECT_TRUE(workspace::EnclosingBundles(dir / "plain/program").empty());
}

TEST_F(WorkspaceTest, AnApplicationIsFoundOnlyAmongTheEnclosingBundles) {
    // Sibling.app is complete but stands beside Outer.app, not around the inner program, so it
    // must not be found.
    MakeBundle(dir / "Sibling.app", "com.quorvex.Test.Sibling", "Sibling");
    const struct {
        std::string identifier, program;
    } cases[] = {
        {kOuter, Outer() + "/Contents/MacOS/Outer"},
        {kInner, InnerProgram()},
        {"com.quorvex.Test.Sibling", ""},
        {"com.quorvex.Test.Unknown", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(workspace::FindApplication(c.identifier, InnerProgram()), c.program) << c.identifier;
}

TEST_F(WorkspaceTest, OnlyAnExecutableProgramInTheMacOSFolderIsFound) {
    WriteProgram(dir / "Escape");
    WriteProgram(Outer() + "/Contents/MacOS/Plain", 0644);
    // Each name must fail: "../../../Escape" climbs from MacOS to dir/Escape, which is executable;
    // ".." names Contents; "" names the MacOS folder itself; "Absent" has no file; "Plain" is not
    // executable.
    for (const std::string executable : {"../../../Escape", "..", "", "Absent", "Plain"}) {
        WriteInfo(Outer(), kOuter, executable);
        EXPECT_EQ(workspace::FindApplication(kOuter, InnerProgram()), "") << executable;
    }
}

TEST_F(WorkspaceTest, LaunchingStartsTheProgramInASessionOfItsOwn) {
    ASSERT_TRUE(workspace::LaunchApplication(kOuter, InnerProgram()));
    const std::string ran = Outer() + "/Contents/MacOS/ran";
    // The shell creates "ran" before echo writes to it, so an empty file can be read first; the
    // newline marks a complete line.
    ASSERT_TRUE(PumpUntil([&] { return ReadFile(ran).find('\n') != std::string::npos; }));
    int pid = 0, session = 0;
    ASSERT_EQ(sscanf(ReadFile(ran).c_str(), "%d %d", &pid, &session), 2);
    // A process whose id equals its session id leads a session of its own.
    EXPECT_EQ(pid, session);
    // With no enclosing bundle the identifier cannot be found, and nothing runs it.
    EXPECT_FALSE(workspace::LaunchApplication(kOuter, dir / "plain/program"));
}

TEST_F(WorkspaceTest, ARunningApplicationIsNotStartedAgain) {
    EXPECT_FALSE(workspace::IsApplicationRunning(kOuter));
    // While the recorder holds the identifier on the bus, the application counts as running.
    EventRecorder running(bus.Address(), kOuter, {});
    EXPECT_TRUE(workspace::IsApplicationRunning(kOuter));
    EXPECT_TRUE(workspace::LaunchApplication(kOuter, InnerProgram()));
    // A 200 ms wait, in which a started program would have written "ran".
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(Exists(Outer() + "/Contents/MacOS/ran"));
}

}  // namespace
