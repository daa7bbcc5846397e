// The application's update binding with the real framework: the test program lies in a
// bundle of its own (Contents/MacOS), whose Frameworks folder each test fills. One program
// loads one framework, so the cases without one come first. Runs in a PID namespace of its
// own (ProcessNamespace.cpp holds main), where the agents it ends are its own.
#include <shell/Sparkle.h>

#include <BusSupport.h>
#include <ProcessNamespace.h>
#include <SleepingProcess.h>
#include <SparkleTestSupport.h>

#include <model/TrovemarkAgent.h>

#include <QtTestApplication.h>
#include <TestSupport.h>

#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Contents/Frameworks of the bundle around this program.
std::string Frameworks() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "Frameworks"; }
std::string Framework() { return Frameworks() + "/Sparkle.framework"; }

// The framework of the build, copied in: the binding takes no link.
void InstallFramework() {
    fs::remove_all(Framework());
    fs::create_directories(Framework());
    fs::copy_file(sparkletest::BuiltFramework() + "/Sparkle", Framework() + "/Sparkle");
}

// Loads the framework the first time; the updater stays for the rest of the program.
bool Loaded() {
    static const bool loaded = [] {
        InstallFramework();
        return Sparkle::Initialize();
    }();
    return loaded;
}

// Shows nothing, even after the events it could have caused.
bool NothingShown() {
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    return sparkletest::ShownWindow() == nullptr;
}

}  // namespace

TEST(SparkleModule, WithoutAFrameworkThereIsNoUpdaterAndChecksDoNothing) {
    QtTestApplication();
    const struct {
        const char *what;
        void (*make)();
    } refused[] = {
        {"no framework", [] {}},
        {"a file in its place", [] { WriteItem(Framework(), "not a framework\n"); }},
        {"a library that is not one", [] { WriteItem(Framework() + "/Sparkle", "not a library\n"); }},
    };
    for (const auto &c : refused) {
        fs::remove_all(Framework());
        c.make();
        EXPECT_FALSE(Sparkle::Initialize()) << c.what;
        Sparkle::CheckForUpdates(true);
        Sparkle::CheckForUpdates(false);
        EXPECT_TRUE(NothingShown()) << c.what;
    }
}

TEST(SparkleModule, OnceLoadedTheUpdaterStaysAndItsChecksReachTheFramework) {
    QtTestApplication();
    ASSERT_TRUE(Loaded());
    fs::rename(Framework(), Frameworks() + "/elsewhere");
    EXPECT_TRUE(Sparkle::Initialize()) << "the updater is there: nothing is loaded again";
    fs::rename(Frameworks() + "/elsewhere", Framework());
    // The bundle names no feed: the framework's window says so, never "latest version".
    Sparkle::CheckForUpdates(true);
    EXPECT_EQ(sparkletest::Heading(), "The check for updates failed.");
    EXPECT_EQ(sparkletest::Detail(), "The application names no update feed.");
    sparkletest::ShownWindow()->close();
    Sparkle::CheckForUpdates(false);
    EXPECT_TRUE(NothingShown());
}

TEST(SparkleModule, BeforeARelaunchEveryAgentEndsAndItsLoginItemGoes) {
    if (!InOwnProcessNamespace()) GTEST_SKIP() << "needs root, for a PID namespace of its own";
    QtTestApplication();
    ASSERT_TRUE(Loaded());
    TempHome home;
    const std::string autostart = home.ConfigHome() + "/autostart";
    WriteItem(autostart + "/TrovemarkAgent.app.desktop", "[Desktop Entry]\nType=Application\nName=TrovemarkAgent\nExec=true\n");
    WriteItem(autostart + "/editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n");
    SleepingProcess first("TrovemarkAgent"), deaf("TrovemarkAgent", {.ignoresQuit = true}), other("sleep");

    // The framework loaded from this bundle raises the event, as before a relaunch.
    const framework::SoftLibrary loaded("Sparkle.framework", Framework() + "/Sparkle");
    TM_SOFT(loaded, SUUpdaterWillRelaunchForTesting)();
    EXPECT_FALSE(first.IsAlive());
    EXPECT_FALSE(deaf.IsAlive());
    EXPECT_TRUE(other.IsAlive());
    EXPECT_FALSE(model::TrovemarkAgent::IsRunning());
    EXPECT_FALSE(Exists(autostart + "/TrovemarkAgent.app.desktop"));
    EXPECT_TRUE(Exists(autostart + "/editor.desktop"));
}
