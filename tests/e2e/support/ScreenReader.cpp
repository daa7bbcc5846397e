/*
 * Starts the AT-SPI bus launcher on the test's session bus, with a runtime folder under the
 * temporary home. It also sets up and tears down the screen-reader fixture around that launcher.
 * The free functions run the Python client with words and read its exit status and output.
 */
#include "ScreenReader.h"

#include "ProcessNamespace.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

namespace testsupport {

namespace {

const std::string kClient = TM_SOURCE_DIR "/tests/e2e/support/atspi_client.py";

}  // namespace

AccessibilityBus::AccessibilityBus(const std::string &sessionBus, const std::string &runtime)
    : myLauncher("/usr/libexec/at-spi-bus-launcher", {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"},
                 {"DBUS_SESSION_BUS_ADDRESS=" + sessionBus, "XDG_RUNTIME_DIR=" + runtime}) {}

AccessibilityBus::~AccessibilityBus() {
    // SIGTERM: the launcher ends the bus it started.
    myLauncher.Signal(SIGTERM);
    // Waits up to the default timeout; a launcher still running then is killed by ChildProgram's
    // destructor.
    myLauncher.WaitForExit();
}

void ScreenReaderTest::SetUp() {
    // Skipping before bus.Address is read starts no dbus-daemon.
    if (!InOwnProcessNamespace()) GTEST_SKIP() << "needs root, for PID and mount namespaces of its own";
    home.WriteSettings();
    programtest::TurnOffUpdateCheck(home.Home());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
    myApp.emplace(myDisplay.Name(), ::testing::UnitTest::GetInstance()->current_test_suite()->name());
    std::filesystem::create_directories(Runtime());
    // 0700, the mode required of an XDG runtime folder; create_directories leaves the default
    // mode.
    chmod(Runtime().c_str(), 0700);
    myAccessibilityBus.emplace(bus.Address(), Runtime());
}

void ScreenReaderTest::TearDown() {
    // Teardown runs in reverse of SetUp: the application, then the accessibility bus, then the
    // environment variable.
    myApp.reset();
    myAccessibilityBus.reset();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

std::unique_ptr<ChildProgram> ScreenReaderTest::LaunchProgram() const {
    return programtest::LaunchProgram(myDisplay.Name(), bus.Address(),
                                      {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "XDG_RUNTIME_DIR=" + Runtime()});
}

CommandResult ScreenReader(const std::vector<std::string> &words) {
    // The system's Python, which holds the Debian package pyatspi.
    std::vector<std::string> argv = {"/usr/bin/python3", kClient, "Trovemark"};
    argv.insert(argv.end(), words.begin(), words.end());
    return Run(argv);
}

// Any non-zero status, not only 2, counts as not named.
bool Named(const std::string &name) { return ScreenReader({"states", name}).status == 0; }

QRect PlaceOf(const std::string &name) {
    const CommandResult answer = ScreenReader({"where", name});
    int x = 0, y = 0, width = 0, height = 0;
    // The client prints x, y, width and height. A field that is missing or unreadable stays 0, and
    // a failed answer gives a null QRect.
    std::istringstream(answer.output) >> x >> y >> width >> height;
    return answer.status == 0 ? QRect(x, y, width, height) : QRect();
}

}  // namespace testsupport
