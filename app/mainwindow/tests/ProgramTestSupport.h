// What the tests of the built program under an X server share: the program started there, the
// test's own Qt application on that server, its windows as xdotool finds them, and a preference
// file that keeps it from checking for updates.
#pragma once

#include <ChildProgram.h>
#include <SettledPicture.h>
#include <TestSupport.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace programtest {

// The built program, started on the X server and the session bus given, with any more of its
// environment ("NAME=value") in place of the test's.
inline std::unique_ptr<testsupport::ChildProgram> LaunchProgram(const std::string &display, const std::string &bus,
                                                               const std::vector<std::string> &more = {}) {
    std::vector<std::string> removed = {"QT_QPA_PLATFORM", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"};
    std::vector<std::string> added = {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + bus, "QT_QPA_PLATFORM=xcb"};
    for (const std::string &variable : more) {
        removed.push_back(variable.substr(0, variable.find('=')));
        added.push_back(variable);
    }
    return std::make_unique<testsupport::ChildProgram>(TM_BUNDLE_DIR "/Contents/MacOS/Trovemark", removed, added);
}

// The test's own Qt application on the X server, through which it reads the screen. While it
// lives, DISPLAY names that server, for it and for xdotool.
class XApplication {
public:
    XApplication(const std::string &display, std::string name) : myName(std::move(name)) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        myApp = std::make_unique<QGuiApplication>(myArgc, myArgv.data());
    }
    ~XApplication() {
        myApp.reset();
        unsetenv("DISPLAY");
    }
    XApplication(const XApplication &) = delete;
    XApplication &operator=(const XApplication &) = delete;

private:
    std::string myName;
    int myArgc = 1;  // the application keeps both for its life
    std::array<char *, 2> myArgv{myName.data(), nullptr};
    std::unique_ptr<QGuiApplication> myApp;
};

inline std::string Xdotool(const std::vector<std::string> &arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testsupport::Run(argv).output;
}

inline QRect GeometryOf(const std::string &window) {
    std::istringstream lines(Xdotool({"getwindowgeometry", "--shell", window}));
    std::map<std::string, int> values;
    for (std::string line; std::getline(lines, line);)
        if (const auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

// The main window: the visible "Trovemark" window that is no message box.
inline std::string MainWindow() {
    std::istringstream ids(Xdotool({"search", "--onlyvisible", "--name", "^Trovemark$"}));
    for (std::string id; std::getline(ids, id);)
        if (!id.empty() && GeometryOf(id).width() >= 380) return id;
    return {};
}

// Each window of the name, shown or not: its id, map state and size.
inline std::string WindowsNamed(const std::string &name) {
    std::string windows;
    std::istringstream ids(Xdotool({"search", "--name", name}));
    for (std::string id; std::getline(ids, id);) {
        if (id.empty()) continue;
        const std::string info = testsupport::Run({"xwininfo", "-id", id}).output;
        const std::string_view label = "Map State: ";
        const size_t at = info.find(label), from = at + label.size();
        const std::string state = at == std::string::npos ? "" : info.substr(from, info.find('\n', from) - from);
        const QRect geometry = GeometryOf(id);
        windows += id + " " + state + " " + std::to_string(geometry.width()) + "x" + std::to_string(geometry.height()) +
                   "; ";
    }
    return windows;
}

// For a failure's message when AwaitMainWindow found none: whether the program still runs and
// what its threads wait on, and the windows of its name, shown or not.
inline std::string NoMainWindow(testsupport::ChildProgram &program) {
    return "no main window: waited 60 s for a visible window named \"Trovemark\", 380 pixels wide or more; the program " +
           (program.IsRunning() ? "still runs (threads: " + program.Threads() + ")" : std::string("has ended")) +
           "; windows so named: [" + WindowsNamed("^Trovemark$") + "]";
}

// The window's width on the Recover page.
constexpr int kRecoverPageWidth = 785;

// The main window once it shows; empty when none did. A start on a loaded machine (a whole
// suite beside other work) has taken over 20 seconds.
inline std::string AwaitMainWindow() {
    std::string window;
    testsupport::WaitUntil([&] { return !(window = MainWindow()).empty(); }, std::chrono::seconds(60));
    return window;
}

// Clicks the window's Recover button (the second of its toolbar) until the page shows: a click
// before the window is ready for it (the window manager may still be placing it) is lost.
inline bool ShowRecoverPage(const std::string &window) {
    return testsupport::WaitUntil(
        [&] {
            Xdotool({"mousemove", "--window", window, "96", "50", "click", "1"});
            return testsupport::WaitUntil([&] { return GeometryOf(window).width() == kRecoverPageWidth; },
                                          std::chrono::seconds(1));
        },
        std::chrono::seconds(15), std::chrono::milliseconds(0));
}

// A picture of the screen in which the window (such as a sheet just opened) is drawn.
inline testsupport::PictureCheck DrawnIn(const std::string &window) {
    return [window](const QImage &screen) { return testsupport::Drawn(screen.copy(GeometryOf(window))); };
}

// The whole screen once it shows what the test looks for (by default: something drawn), kept as
// a picture of that name in the folder; a failure when it does not or could not be written.
inline ::testing::AssertionResult KeepScreen(const std::string &folder, const std::string &name,
                                             const testsupport::PictureCheck &shows = testsupport::Drawn) {
    std::filesystem::create_directories(folder);
    const auto screen = [] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); };
    return testsupport::KeptPicture(testsupport::SettledPicture(screen, {}, shows), folder + "/" + name, shows);
}

// The preference file in the home folder turns off the update check at start-up: a test fetches
// nothing from outside.
inline void TurnOffUpdateCheck(const std::string &home) {
    testsupport::WriteItem(home + "/.local/share/Trovemark/Trovemark.xml",
                           "<xmldict version=\"1.1\"><key>checkforupdates</key><false/></xmldict>");
}

}  // namespace programtest
