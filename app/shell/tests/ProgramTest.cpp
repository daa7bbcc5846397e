// The Trovemark program as a user runs it: the built bundle under an X server of the test's
// own with real input (xdotool), on a private session bus, in a temporary HOME. Screenshots of
// the menu and the about box are kept in build/test-artefacts/shell.
#include <BusSupport.h>
#include <ChildProgram.h>
#include <SettledPicture.h>
#include <TestSupport.h>
#include <VirtualDisplay.h>
#include <Workspace.h>

#include <QImage>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

namespace {

using testsupport::WaitUntil;

const std::string kProgram = TM_BUNDLE_DIR "/Contents/MacOS/Trovemark";
const std::string kArtefacts = TM_BINARY_DIR "/test-artefacts/shell";
constexpr const char *kID = "com.quorvex.Trovemark";
constexpr int kScreenWidth = 1024, kScreenHeight = 768;
// How long the program may take to show its first window: a sanitizer build beside busy programs
// took more than ten seconds.
constexpr std::chrono::seconds kStart{60};

// Counts the times a file is put in place in a folder (written whole and renamed in).
class PlacedFiles {
public:
    PlacedFiles(const std::string &folder, std::string name) : myName(std::move(name)) {
        myFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(myFd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~PlacedFiles() { close(myFd); }
    int Count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(myFd, buffer, sizeof buffer)) > 0;)
            for (char *p = buffer; p < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                if (event->len && myName == event->name) ++myCount;
                p += sizeof(inotify_event) + event->len;
            }
        return myCount;
    }

private:
    int myFd = -1;
    std::string myName;
    int myCount = 0;
};

class Display {
public:
    explicit Display(const std::string &name) : myConnection(xcb_connect(name.c_str(), nullptr)) {}
    ~Display() { xcb_disconnect(myConnection); }

    // What a window manager sends when the user clicks a window's close button.
    void AskToClose(uint32_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom("WM_PROTOCOLS");
        event.data.data32[0] = Atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(myConnection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        // A server that finds a client gone drops the requests of it that it has not read yet:
        // the answer to a question asked after the request shows the request was read.
        free(xcb_get_input_focus_reply(myConnection, xcb_get_input_focus(myConnection), nullptr));
    }

    QImage Screenshot() {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(myConnection)).data;
        const auto reply = std::unique_ptr<xcb_get_image_reply_t, decltype(&free)>(
            xcb_get_image_reply(myConnection,
                                xcb_get_image(myConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                              screen->width_in_pixels, screen->height_in_pixels, ~0u),
                                nullptr),
            free);
        if (!reply) return {};
        return QImage(xcb_get_image_data(reply.get()), screen->width_in_pixels, screen->height_in_pixels,
                      QImage::Format_RGB32)
            .copy();
    }

private:
    xcb_atom_t Atom(const char *name) {
        const auto reply = std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)>(
            xcb_intern_atom_reply(myConnection, xcb_intern_atom(myConnection, 0, strlen(name), name), nullptr), free);
        return reply ? reply->atom : XCB_NONE;
    }

    xcb_connection_t *myConnection;
};

// For a failure's message: whether the program still runs, or how it ended.
std::string State(testsupport::ChildProgram &program) {
    const std::optional<int> status = program.WaitForExit(std::chrono::milliseconds(0));
    return status ? "exited with " + std::to_string(*status) : "running";
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("DISPLAY", myDisplay.Name().c_str(), 1);  // for xdotool
        // The bundle's feed is the maker's own address: no check at start-up, since a test
        // fetches nothing but from this machine.
        testsupport::WriteItem(PrefsFolder() + "/Trovemark.xml",
                               "<xmldict version=\"1.1\"><key>checkforupdates</key><false/></xmldict>");
    }
    void TearDown() override { unsetenv("DISPLAY"); }

    std::string PrefsFolder() const { return myHome.Home() + "/.local/share/Trovemark"; }

    std::unique_ptr<testsupport::ChildProgram> Launch(const std::string &program = kProgram) {
        return std::make_unique<testsupport::ChildProgram>(
            program, std::vector<std::string>{"QT_QPA_PLATFORM", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"},
            std::vector<std::string>{"DISPLAY=" + myDisplay.Name(), "DBUS_SESSION_BUS_ADDRESS=" + myBus.Address(),
                                     "QT_QPA_PLATFORM=xcb"});
    }

    static std::vector<uint32_t> Windows(const std::string &title) {
        std::istringstream ids(testsupport::Run({"xdotool", "search", "--onlyvisible", "--name", title}).output);
        std::vector<uint32_t> windows;
        for (std::string line; std::getline(ids, line);)
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) windows.push_back(std::stoul(line));
        return windows;
    }

    static Geometry GeometryOf(uint32_t window) {
        std::istringstream lines(testsupport::Run({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)}).output);
        Geometry g;
        for (std::string line; std::getline(lines, line);) {
            const auto equals = line.find('=');
            if (equals == std::string::npos) continue;
            const std::string name = line.substr(0, equals);
            const int value = std::atoi(line.c_str() + equals + 1);
            if (name == "X") g.x = value;
            if (name == "Y") g.y = value;
            if (name == "WIDTH") g.width = value;
            if (name == "HEIGHT") g.height = value;
        }
        return g;
    }

    // Message boxes are narrower than the main window on its narrowest page, 386 wide.
    static bool IsMainWindow(uint32_t window) { return GeometryOf(window).width >= 380; }

    // The main window: the visible "Trovemark" window that is no message box.
    static uint32_t MainWindow() {
        for (uint32_t window : Windows("^Trovemark$"))
            if (IsMainWindow(window)) return window;
        return 0;
    }

    static void Input(const std::vector<std::string> &arguments) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto result = testsupport::Run(argv);
        ASSERT_EQ(result.status, 0) << result.output;
    }

    // The visible "Trovemark" windows too small to be the main window: message boxes.
    static std::vector<uint32_t> MessageBoxes() {
        std::vector<uint32_t> boxes;
        for (uint32_t window : Windows("^Trovemark$"))
            if (!IsMainWindow(window)) boxes.push_back(window);
        return boxes;
    }

    // A program that has just exited may still own its name for a moment, and a program
    // started then would take itself for a second launch; nor may its window be taken for the
    // new one's. Waits until both are gone.
    void AwaitTheLastProgramGone() {
        events::EventBus observer(myBus.Address());
        EXPECT_TRUE(WaitUntil([&] { return !observer.IsRunning(kID) && Windows("^Trovemark$").empty(); }));
    }

    // Starts the program and waits for its main window.
    std::unique_ptr<testsupport::ChildProgram> Open() {
        AwaitTheLastProgramGone();
        events::EventBus observer(myBus.Address());
        auto program = Launch();
        EXPECT_TRUE(WaitUntil([&] { return observer.IsRunning(kID); }, kStart)) << "the bus name is owned before opening";
        EXPECT_TRUE(WaitUntil([] { return MainWindow() != 0; }, kStart));
        EXPECT_TRUE(MessageBoxes().empty()) << "the update framework of the bundle loads";
        Focus(MainWindow());
        return program;
    }

    static void Focus(uint32_t window) {
        Input({"mousemove", "--window", std::to_string(window), "200", "200"});
        Input({"windowfocus", "--sync", std::to_string(window)});
    }

    // Chooses the row of the Help menu that is `fromEnd` rows up from its end (separators
    // passed over), the menu's picture kept under that name when one is given.
    void ChooseInHelpMenu(int fromEnd, const std::string &menuScreenshot = {}) {
        // Help is the third menu of the bar at the main window's top.
        const QImage before = Screen();
        Input({"mousemove", "--window", std::to_string(MainWindow()), "96", "9", "click", "1"});
        testsupport::SettledPicture([&] { return Screen(); }, before);  // the menu has opened and drawn
        if (!menuScreenshot.empty()) KeepScreenshot(menuScreenshot);
        // Up from no choice takes the last row.
        for (int i = 0; i < fromEnd; ++i) Input({"key", "Up"});
        Input({"key", "Return"});
    }

    // Chooses About Trovemark, the Help menu's last row; answers the about box, 0 when none opened.
    uint32_t OpenAboutBox(const std::string &menuScreenshot = {}) {
        ChooseInHelpMenu(1, menuScreenshot);
        if (!WaitUntil([] { return !Windows("^About Trovemark$").empty(); })) return 0;
        return Windows("^About Trovemark$").front();
    }

    static uint32_t FocusedWindow() {
        return std::strtoul(testsupport::Run({"xdotool", "getwindowfocus"}).output.c_str(), nullptr, 10);
    }

    QImage Screen() const { return Display(myDisplay.Name()).Screenshot(); }

    // The screen once drawn, and the window given (0: none) drawn in it, kept under that name.
    void KeepScreenshot(const std::string &name, uint32_t window = 0) {
        const testsupport::PictureCheck shows = [window](const QImage &screen) {
            const Geometry g = window ? GeometryOf(window) : Geometry{0, 0, screen.width(), screen.height()};
            return testsupport::Drawn(screen.copy(g.x, g.y, g.width, g.height));
        };
        std::filesystem::create_directories(kArtefacts);
        EXPECT_TRUE(testsupport::KeptPicture(testsupport::SettledPicture([&] { return Screen(); }, {}, shows),
                                             kArtefacts + "/" + name, shows));
    }

public:
    testsupport::TempHome myHome;
    testsupport::PrivateBus myBus;
    testsupport::VirtualDisplay myDisplay{kScreenWidth, kScreenHeight};
};

TEST_F(ProgramTest, EachWayOfQuittingWritesThePreferencesOnceAndExitsZero) {
    const struct {
        const char *how;
        std::function<void(ProgramTest &, testsupport::ChildProgram &)> quit;
    } ways[] = {
        {"Ctrl+Q", [](ProgramTest &, testsupport::ChildProgram &) { Input({"key", "ctrl+q"}); }},
        {"window closed",
         [](ProgramTest &test, testsupport::ChildProgram &) { Display(test.myDisplay.Name()).AskToClose(MainWindow()); }},
        {"aevt/quit",
         [](ProgramTest &test, testsupport::ChildProgram &) {
             events::EventBus sender(test.myBus.Address());
             // Its exit shows it arrived; the sender's wait for the answer may run out under load.
             sender.SendLast(kID, "aevt", "quit");
         }},
        {"SIGTERM", [](ProgramTest &, testsupport::ChildProgram &program) { program.Signal(SIGTERM); }},
    };
    // The first opening stores the window's place, its save following a moment later: once
    // that is written, an opening stores nothing new, and each way's one write is its quitting's.
    {
        auto program = Open();
        ASSERT_TRUE(WaitUntil([&] {
            return testsupport::ReadFile(PrefsFolder() + "/Trovemark.xml").find("mainwinleft") != std::string::npos;
        }));
        program->Signal(SIGTERM);
        ASSERT_EQ(program->WaitForExit(), 0);
    }
    for (const auto &way : ways) {
        SCOPED_TRACE(way.how);
        PlacedFiles writes(PrefsFolder(), "Trovemark.xml");
        auto program = Open();
        way.quit(*this, *program);
        EXPECT_EQ(program->WaitForExit(), 0);
        EXPECT_EQ(writes.Count(), 1);
    }
}

TEST(BundleTest, TheAgentFindsTheApplicationByItsIdentifier) {
    const std::string agent = TM_BUNDLE_DIR "/Contents/Resources/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent";
    EXPECT_EQ(std::filesystem::canonical(workspace::FindApplication(kID, agent)), std::filesystem::canonical(kProgram));
    const std::string info = testsupport::ReadFile(TM_BUNDLE_DIR "/Contents/Info.plist");
    EXPECT_NE(info.find("<key>CFBundleShortVersionString</key>\n\t<string>" TM_PROJECT_VERSION "</string>"),
              std::string::npos);
    EXPECT_NE(info.find("<key>SUFeedURL</key>\n\t<string>https://"), std::string::npos);
}

// Nothing is logged, yet a program that cannot start at all says why.
TEST(ProgramStartTest, WithoutItsDisplayTheProgramSaysWhyItEnds) {
    const testsupport::TempDir home("trovemark-home");
    const testsupport::CommandResult result =
        testsupport::Run({"env", "HOME=" + home.Path(), "QT_QPA_PLATFORM=xcb", "DISPLAY=:4711", kProgram});
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("platform plugin"), std::string::npos) << result.output;
}

TEST_F(ProgramTest, QuittingWhileTheOpeningMessageIsShownEndsTheRun) {
    PlacedFiles writes(PrefsFolder(), "Trovemark.xml");
    auto program = Launch();
    ASSERT_TRUE(WaitUntil([] { return !Windows("^Trovemark$").empty(); }, kStart)) << State(*program);
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitForExit(), 0);
    EXPECT_EQ(writes.Count(), 1);
}

TEST_F(ProgramTest, SecondLaunchLeavesOneProcessAndBringsTheFirstWindowForward) {
    auto first = Open();
    const uint32_t window = MainWindow();
    const uint32_t about = OpenAboutBox();
    ASSERT_NE(about, 0u);
    EXPECT_TRUE(WaitUntil([&] { return FocusedWindow() == about; })) << "the about box has the focus";
    auto second = Launch();
    EXPECT_EQ(second->WaitForExit(), 0);
    EXPECT_TRUE(WaitUntil([&] { return FocusedWindow() == window; })) << "the first one's window comes forward";
    EXPECT_TRUE(first->IsRunning());
    first->Signal(SIGTERM);
    EXPECT_EQ(first->WaitForExit(), 0);
}

TEST_F(ProgramTest, HelpMenuOpensTheAboutBoxCentredAndCtrlWClosesIt) {
    auto program = Open();
    const uint32_t about = OpenAboutBox("help-menu.png");
    ASSERT_NE(about, 0u);
    const Geometry g = GeometryOf(about);
    EXPECT_EQ(g.width, 250);
    EXPECT_EQ(g.height, 201);
    EXPECT_EQ(g.x, kScreenWidth / 2 - 125);
    EXPECT_EQ(g.y, int(kScreenHeight / 2.0 - 100.5));
    KeepScreenshot("about-box.png", about);
    Focus(about);
    Input({"key", "ctrl+w"});
    EXPECT_TRUE(WaitUntil([] { return Windows("^About Trovemark$").empty(); }));
    EXPECT_NE(MainWindow(), 0u) << "only the about box closed";
    program->Signal(SIGTERM);
    EXPECT_EQ(program->WaitForExit(), 0);
}

// A port of this machine where nothing listens.
int RefusingPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr *>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Copies of the built bundle: without a loadable update framework the start says so once and
// Check For Updates does nothing; with it, Check For Updates opens the framework's window
// (here for a feed on this machine that refuses the connection).
TEST_F(ProgramTest, TheStartSaysOnceWhenThereIsNoUpdaterAndCheckForUpdatesNeedsOne) {
    namespace fs = std::filesystem;
    const struct {
        const char *what;
        std::function<void(const std::string &contents)> make;
        bool updater;
    } bundles[] = {
        {"no framework", [](const std::string &contents) { fs::remove_all(contents + "/Frameworks/Sparkle.framework"); },
         false},
        {"a file that is not a library",
         [](const std::string &contents) { testsupport::WriteFile(contents + "/Frameworks/Sparkle.framework/Sparkle", "#!/bin/sh\n"); },
         false},
        {"the framework",
         [](const std::string &contents) {
             std::string info = testsupport::ReadFile(contents + "/Info.plist");
             const std::string feed = "https://www.quorvex.com/trovemark/appcast.xml";
             ASSERT_NE(info.find(feed), std::string::npos);
             info.replace(info.find(feed), feed.size(), "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/appcast.xml");
             testsupport::WriteFile(contents + "/Info.plist", info);
         },
         true},
    };
    for (const auto &bundle : bundles) {
        SCOPED_TRACE(bundle.what);
        const testsupport::TempDir dir;
        const std::string copy = dir / "Trovemark.app";
        fs::copy(TM_BUNDLE_DIR, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        bundle.make(copy + "/Contents");

        AwaitTheLastProgramGone();
        auto program = Launch(copy + "/Contents/MacOS/Trovemark");
        if (!bundle.updater) {
            ASSERT_TRUE(WaitUntil([] { return MessageBoxes().size() == 1; }, kStart)) << State(*program);
            KeepScreenshot("no-update-framework.png", MessageBoxes().front());
            Input({"key", "Return"});
        }
        ASSERT_TRUE(WaitUntil([] { return MainWindow() != 0; }, kStart)) << "the window opens; " << State(*program);
        Focus(MainWindow());
        ChooseInHelpMenu(2);  // Check For Updates...
        if (bundle.updater) {
            const bool shown = WaitUntil([] { return !Windows("^Software Update$").empty(); });
            EXPECT_TRUE(shown);
            if (shown) KeepScreenshot("check-for-updates.png", Windows("^Software Update$").front());
        } else {
            usleep(500 * 1000);
            EXPECT_TRUE(Windows("^Software Update$").empty()) << "no updater, no check";
        }
        EXPECT_TRUE(MessageBoxes().empty()) << "said once at most";
        program->Signal(SIGTERM);
        EXPECT_EQ(program->WaitForExit(), 0);
    }
}

}  // namespace
