// The uninstall sheet: Cancel, the sheet while it works, which bundle may be moved to the
// Trash, and the whole uninstall from a copy of the application bundle, with the real agent
// and loop-mounted volumes, some of them hostile. The program runs in PID and mount namespaces
// of its own (ProcessNamespace.cpp): ending every agent by name reaches only its own.
#include "UninstallSheet.h"

#include "BusSupport.h"
#include "ChildProcess.h"
#include "Premise.h"
#include "ProcessNamespace.h"
#include "SheetTestSupport.h"
#include "TestSupport.h"

#include "model/TrovemarkAgent.h"

#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace testsupport;
using mainwindow::UninstallSheet;

namespace {

const std::string kDriver = TM_BINARY_DIR "/tests/mainwindow_uninstall_driver";
constexpr uid_t kNobody = 65534;

std::string Uid() { return std::to_string(getuid()); }

std::string InfoPlist(const std::string &identifier) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
           "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
           "<key>CFBundleExecutable</key><string>Trovemark</string></dict>\n</plist>\n";
}

// A bundle holding this test's driver as its program: a copy of the whole built bundle, with
// its own Info.plist, when asked.
std::string MakeBundle(const std::string &bundle, bool whole = false) {
    if (whole)
        RunOrThrow({"cp", "-a", TM_BUNDLE_DIR, bundle});
    else
        WriteItem(bundle + "/Contents/Info.plist", InfoPlist("com.quorvex.Trovemark"));
    MakeDirs(bundle + "/Contents/MacOS");
    const std::string program = bundle + "/Contents/MacOS/Trovemark";
    std::filesystem::copy_file(kDriver, program, std::filesystem::copy_options::overwrite_existing);
    // A copy cut short by a full volume is reported as a success: it would only crash when run.
    if (std::filesystem::file_size(program) != std::filesystem::file_size(kDriver))
        throw std::runtime_error("no room for the whole program in " + bundle);
    return program;
}

// Room for a bundle holding the driver, whose size depends on the build (several times as
// large with the sanitizers).
int MegabytesForABundle() { return int(std::filesystem::file_size(kDriver) >> 20) + 16; }

// Runs Qt's event loop until the predicate holds or the time is up.
bool Pump(const std::function<bool()> &predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return WaitUntil(
        [&] {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return predicate();
        },
        timeout, std::chrono::milliseconds(5));
}

class UninstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sheettest::StartApplication(); }
    void SetUp() override {
        if (!InOwnProcessNamespace()) GTEST_SKIP() << "needs root, for PID and mount namespaces of its own";
        SessionBus();
    }
    std::string HomeItems() const { return myHome.Home() + "/.TrovemarkItems"; }

    TempHome myHome;
    TempDir myDir;
};

TEST_F(UninstallTest, CancelChangesNothing) {
    WriteItem(HomeItems() + "/Deleted/E/item", "x");
    QWidget window;
    window.show();
    QPointer<UninstallSheet> sheet = &UninstallSheet::Shared();
    sheet->ShowWithin(&window);
    EXPECT_EQ(&UninstallSheet::Shared(), sheet.data()) << "one sheet";
    EXPECT_TRUE(sheet->isWindow() && sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->CancelButton()->click();
    EXPECT_TRUE(Pump([&] { return sheet.isNull(); })) << "closed for good";
    EXPECT_TRUE(Exists(HomeItems() + "/Deleted/E/item"));
    EXPECT_TRUE(window.isVisible());

    UninstallSheet &again = UninstallSheet::Shared();
    again.ShowWithin(&window);
    EXPECT_TRUE(again.UninstallButton()->isEnabled());
    EXPECT_TRUE(again.CancelButton()->isEnabled());
    EXPECT_FALSE(again.BusyWheel()->isVisible());
    sheettest::Press(&again, Qt::Key_Escape);  // waiting, Escape cancels too
    QPointer<UninstallSheet> closed = &again;
    EXPECT_TRUE(Pump([&] { return closed.isNull(); }));
    EXPECT_TRUE(Exists(HomeItems()));
}

TEST_F(UninstallTest, WhileItWorksEscapeReturnAndTheCloseButtonDoNothing) {
    WriteItem(HomeItems() + "/Deleted/E/item", "x");
    QWidget window;
    window.show();
    UninstallSheet &sheet = UninstallSheet::Shared();
    sheet.ShowWithin(&window);
    sheettest::MessageAnswerer messages;
    sheet.UninstallButton()->click();
    EXPECT_FALSE(sheet.UninstallButton()->isEnabled());
    EXPECT_FALSE(sheet.CancelButton()->isEnabled());
    sheettest::Press(&sheet, Qt::Key_Escape);
    sheettest::Press(&sheet, Qt::Key_Return);
    sheettest::Press(&sheet, Qt::Key_Enter);
    sheet.close();
    EXPECT_TRUE(sheet.isVisible());

    ASSERT_TRUE(Pump([&] { return !messages.Texts().empty(); }));
    EXPECT_FALSE(Exists(HomeItems()));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(sheet.isVisible());
    // This program lies in no bundle: nothing is moved, and the message says so.
    EXPECT_EQ(messages.Texts()[0], "Trovemark could not be moved to the Trash.\n\n"
                                   "Delete the application to remove Trovemark from your system.");
    delete &sheet;
}

TEST_F(UninstallTest, TheWheelShowsOnlyWhenTheWorkLastsBeyondHalfASecond) {
    // How long an uninstall took, from the click to its message, and whether its wheel showed.
    const auto uninstall = [&](std::chrono::milliseconds busy) {
        WriteItem(HomeItems() + "/Deleted/E/item", "x");
        QWidget window;
        UninstallSheet &sheet = UninstallSheet::Shared();
        sheet.ShowWithin(&window);
        sheettest::MessageAnswerer messages;
        const auto clicked = std::chrono::steady_clock::now();
        sheet.UninstallButton()->click();
        std::this_thread::sleep_for(busy);
        EXPECT_TRUE(Pump([&] { return !messages.Texts().empty(); }));
        const auto took = std::chrono::steady_clock::now() - clicked;
        Pump([] { return false; }, std::chrono::milliseconds(600));
        const bool wheel = !sheet.BusyWheel()->isHidden();
        delete &sheet;
        return std::pair{std::chrono::duration_cast<std::chrono::milliseconds>(took), wheel};
    };
    const struct {
        std::chrono::milliseconds busy;  // the main thread's wait before it sees the completions
        bool wheel;
    } cases[] = {{std::chrono::milliseconds(0), false}, {std::chrono::milliseconds(600), true}};
    for (const auto &c : cases) {
        // On a loaded machine the uninstall itself has taken over half a second, rightly with
        // the wheel: a try counts only when it lasted as long as the case means.
        testsupport::TryWhilePremiseFails(
            "an uninstall busy " + std::to_string(c.busy.count()) + " ms",
            [&]() -> std::string {
                const auto [took, wheel] = uninstall(c.busy);
                if ((took < std::chrono::milliseconds(450)) == c.wheel)
                    return "it took " + std::to_string(took.count()) + " ms";
                EXPECT_EQ(wheel, c.wheel) << c.busy.count();
                return {};
            },
            10);
    }
}

// Between queueing and deleting, another user swaps a queued folder's ".Trovemark" for a link.
TEST_F(UninstallTest, AFolderSwappedWhileItWaitsIsPassedOver) {
    const std::string first = myDir / "first", second = myDir / "second";
    MountExt4(myDir / "first.img", first);
    MountExt4(myDir / "second.img", second);
    for (const std::string &volume : {first, second}) {
        WriteItem(volume + "/.Trovemark/" + Uid() + "/Deleted/E/item", "x");
        WriteItem(volume + "/mine/" + Uid() + "/keep", "x");
    }
    QWidget window;
    UninstallSheet &sheet = UninstallSheet::Shared();
    sheet.ShowWithin(&window);
    sheettest::MessageAnswerer messages;
    sheet.UninstallButton()->click();  // the second volume's folder goes first, the first's waits
    std::filesystem::rename(first + "/.Trovemark", first + "/old");
    std::filesystem::create_directory_symlink("mine", first + "/.Trovemark");
    ASSERT_TRUE(Pump([&] { return !messages.Texts().empty(); }));
    EXPECT_FALSE(Exists(second + "/.Trovemark/" + Uid()));
    EXPECT_TRUE(Exists(first + "/mine/" + Uid() + "/keep"));
    EXPECT_TRUE(Exists(first + "/old/" + Uid() + "/Deleted/E/item")) << "no longer where it was queued";
    delete &sheet;
    for (const std::string &volume : {first, second}) umount2(volume.c_str(), MNT_DETACH);
}

TEST_F(UninstallTest, OnlyAVerifiedBundleMayBeMoved) {
    const struct Case {
        const char *what;
        std::string bundle;
        std::function<void(const std::string &bundle)> spoil;
        std::optional<std::string> home;  // HOME for the run
        bool verified;
    } cases[] = {
        {"a bundle", myDir / "Trovemark.app", [](const std::string &) {}, std::nullopt, true},
        {"another name", myDir / "Trovemark.bundle", [](const std::string &) {}, std::nullopt, false},
        {"no Info.plist", myDir / "A.app", [](const std::string &b) { std::filesystem::remove(b + "/Contents/Info.plist"); },
         std::nullopt, false},
        {"another application's", myDir / "B.app",
         [](const std::string &b) { WriteFile(b + "/Contents/Info.plist", InfoPlist("com.example.Other")); }, std::nullopt, false},
        {"an Info.plist that is a link", myDir / "C.app",
         [&](const std::string &b) {
             std::filesystem::rename(b + "/Contents/Info.plist", myDir / "Info.plist");
             std::filesystem::create_symlink(myDir / "Info.plist", b + "/Contents/Info.plist");
         },
         std::nullopt, false},
        {"the home folder", myDir / "home.app", [](const std::string &) {}, myDir / "home.app", false},
        {"above the home folder", myDir / "top.app", [](const std::string &) {}, myDir / "top.app/Contents/home", false},
    };
    for (const Case &c : cases) {
        const std::string program = MakeBundle(c.bundle);
        c.spoil(c.bundle);
        if (c.home) {
            MakeDirs(*c.home);
            setenv("HOME", c.home->c_str(), 1);
        }
        const CommandResult result = testsupport::Run({program, "verify"});
        setenv("HOME", myHome.Home().c_str(), 1);
        EXPECT_EQ(result.output, (c.verified ? c.bundle : "none") + "\n") << c.what;
    }
    // Run through a link to its bundle, the program is still the one in the real bundle.
    std::filesystem::create_directory_symlink(myDir / "Trovemark.app", myDir / "Link.app");
    EXPECT_EQ(testsupport::Run({myDir / "Link.app/Contents/MacOS/Trovemark", "verify"}).output, myDir / "Trovemark.app\n");
}

TEST_F(UninstallTest, ABundleThatCannotBeMovedIsNamedInTheMessage) {
    const std::string volume = myDir / "volume", bundle = volume + "/Trovemark.app";
    MountExt4(myDir / "volume.img", volume, "rw", MegabytesForABundle());
    const std::string program = MakeBundle(bundle);
    RunOrThrow({"mount", "-o", "remount,ro", volume});
    const CommandResult result = testsupport::Run({program, "uninstall"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(result.output.ends_with("\nmessage: Trovemark could not be moved to the Trash.||Delete \"" + bundle +
                                        "\" to remove Trovemark from your system.\nwindow hidden: yes\n"))
        << result.output;
    EXPECT_TRUE(Exists(program));
    umount2(volume.c_str(), MNT_DETACH);
}

// The deletions in the order they happened, as inotify saw each watched folder go.
class DeletionOrder {
public:
    DeletionOrder() : myFd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}
    ~DeletionOrder() { close(myFd); }
    void Watch(const std::string &name, const std::string &folder) {
        myNames[inotify_add_watch(myFd, folder.c_str(), IN_DELETE_SELF)] = name;
    }
    std::vector<std::string> Order() const {
        std::vector<std::string> order;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(myFd, buffer, sizeof buffer)) > 0;)
            for (char *at = buffer; at < buffer + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(at)->len) {
                const auto *event = reinterpret_cast<inotify_event *>(at);
                if (event->mask & IN_DELETE_SELF) order.push_back(myNames.at(event->wd));
            }
        return order;
    }

private:
    int myFd;
    std::map<int, std::string> myNames;
};

TEST_F(UninstallTest, TheUsersItemsAgentAndApplicationGoAndNothingElse) {
    const std::string bundle = myDir / "Trovemark.app", program = MakeBundle(bundle, true);
    const auto volume = [&](const std::string &name) { return myDir / name; };
    const auto items = [&](const std::string &name) { return volume(name) + "/.Trovemark/" + Uid(); };
    for (const char *name : {"A", "B", "link", "foreign", "items-link"}) MountExt4(myDir / (std::string(name) + ".img"), volume(name));
    // The user's: settings and items on A, B and at home.
    for (const std::string &place : {items("A"), items("B"), HomeItems()}) {
        WriteItem(place + "/Deleted/E/item", "x");
        WriteFile(place + ".plist", "settings");
    }
    for (const char *name : {"A", "B"}) chmod((volume(name) + "/.Trovemark").c_str(), 01777);
    WriteFile(myHome.Home() + "/.TrovemarkSettings.plist", "settings");
    // Hostile: ".Trovemark" a link to a folder of the user's; an items folder of another user;
    // an items folder that is a link to a folder of the user's.
    WriteItem(volume("link") + "/mine/" + Uid() + "/keep", "x");
    std::filesystem::create_directory_symlink("mine", volume("link") + "/.Trovemark");
    WriteItem(items("foreign") + "/keep", "x");
    chmod((volume("foreign") + "/.Trovemark").c_str(), 01777);
    ASSERT_EQ(chown(items("foreign").c_str(), kNobody, kNobody), 0);
    WriteItem(volume("items-link") + "/mine/keep", "x");
    MakeDirs(volume("items-link") + "/.Trovemark");
    std::filesystem::create_directory_symlink("../mine", items("items-link"));

    const CommandResult started = testsupport::Run({program, "start-agent"});
    ASSERT_EQ(started.status, 0) << started.output;
    ASSERT_TRUE(model::TrovemarkAgent::IsRunning());
    ASSERT_TRUE(Exists(myHome.ConfigHome() + "/autostart/TrovemarkAgent.app.desktop"));
    DeletionOrder deletions;
    deletions.Watch("A", items("A"));
    deletions.Watch("B", items("B"));
    deletions.Watch("home", HomeItems());

    const CommandResult result = testsupport::Run({program, "uninstall"});
    EXPECT_EQ(result.status, 0) << result.output;
    // Qt's notes on standard error come first.
    EXPECT_TRUE(result.output.ends_with("\nmessage: Trovemark has been moved to the Trash.||"
                                        "Empty the trash to remove Trovemark from your system.\nwindow hidden: yes\n"))
        << result.output;
    EXPECT_FALSE(model::TrovemarkAgent::IsRunning());
    EXPECT_FALSE(Exists(myHome.ConfigHome() + "/autostart/TrovemarkAgent.app.desktop"));
    EXPECT_EQ(deletions.Order(), (std::vector<std::string>{"B", "A", "home"}));
    EXPECT_FALSE(Exists(bundle));
    EXPECT_NE(testsupport::Run({"trash-list"}).output.find(" " + bundle + "\n"), std::string::npos) << testsupport::Run({"trash-list"}).output;
    for (const std::string &place : {items("A"), items("B"), HomeItems()}) EXPECT_EQ(ReadFile(place + ".plist"), "settings") << place;
    EXPECT_EQ(ReadFile(myHome.Home() + "/.TrovemarkSettings.plist"), "settings");
    EXPECT_TRUE(Exists(volume("link") + "/mine/" + Uid() + "/keep"));
    EXPECT_TRUE(Exists(items("foreign") + "/keep"));
    EXPECT_TRUE(Exists(volume("items-link") + "/mine/keep"));
    EXPECT_TRUE(Exists(items("items-link")));

    for (const char *name : {"A", "B", "link", "foreign", "items-link"}) umount2(volume(name).c_str(), MNT_DETACH);
}

}  // namespace
