// The protection status of the Protect page: Start and "Turn Off Trash Protection" with the real
// agent of the built bundle on the test's private bus, and with stand-ins sleeping under the
// agent's name (one started elsewhere, one that quits without a goodbye); the options menu and
// the uninstall sheet it reaches; by click and through the accessible actions a screen reader
// uses. The program lies in a bundle of its own whose Resources folder holds the agent
// (AgentControlSupport), stands for the application on the bus, and runs in PID and mount
// namespaces of its own: it starts, stops and kills agents by name.
#include "WindowTest.h"

#include "AgentControlSupport.h"
#include "LockFolder.h"
#include "Premise.h"
#include "SleepingProcess.h"
#include "UninstallSheet.h"

#include "controls/PillButton.h"
#include "controls/StatusCanvas.h"
#include "model/TrovemarkAgent.h"

#include <CoreFoundation/CFPreferences.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QAccessibleActionInterface>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

namespace {

using namespace mainwindowtest;
using agentcontrol::kGoodbye;
using agentcontrol::kHello;

struct Status {
    int light;  // 0 green, 1 yellow, 2 red
    QString label, detail, caption;
    bool enabled;
    bool operator==(const Status &) const = default;
};

void PrintTo(const Status &s, std::ostream *out) {
    *out << "{" << s.light << ", \"" << s.label.toStdString() << "\", \"" << s.detail.toStdString() << "\", \""
         << s.caption.toStdString() << "\", " << (s.enabled ? "enabled" : "disabled") << "}";
}

const Status kOff{2, "Trash Protection: Off", "Click on the \"Start\" button to enable protection.", "Start", true};
const Status kOn{0, "Trash Protection: On", "Trovemark is protecting your Trash in the background.", "Options...", true};
const Status kStarting{1, "Trash Protection: Starting...", "", "Start", false};
const Status kStopping{1, "Trash Protection: Stopping...", "", "Options...", false};

Status StatusOf(const MainWin &window) {
    return {window.StatusBall()->Status(), window.StatusLabel()->text(), window.StatusDetail()->text(),
            window.StatusButton()->caption(), window.StatusButton()->isEnabled()};
}

// What the options menu showed.
struct MenuSeen {
    QPoint at;
    QStringList items;  // "-" for a separator
};

// How a menu item is chosen: clicked, or pressed through its accessible action as a screen
// reader presses it.
enum class Choice { Click, AccessiblePress };

// Once the menu pops up, notes it and chooses the item with that text; an empty text dismisses
// the menu with Escape.
void ChooseFromMenu(const QString &text, MenuSeen &seen, Choice how = Choice::Click) {
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, text, &seen, how] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        seen.at = menu->pos();
        QAction *chosen = nullptr;
        for (QAction *item : menu->actions()) {
            seen.items << (item->isSeparator() ? "-" : item->text());
            if (item->text() == text) chosen = item;
        }
        if (!chosen) return QTest::keyClick(menu, Qt::Key_Escape);
        if (how == Choice::Click) return QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; i < list->childCount(); ++i)
            if (list->child(i)->text(QAccessible::Name) == text)
                list->child(i)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
    timer->start();
}

// A screen reader's press of the status button: it answers before whatever the press starts.
void PressAccessibly(controls::PillButton *button) {
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu runs within the call";
}

class ProtectStatusTest : public WindowTest {
protected:
    static void SetUpTestSuite() {
        // The bus names are this test's alone; none is started for cases that will skip.
        if (testsupport::InOwnProcessNamespace()) testsupport::SessionBus();
        WindowTest::SetUpTestSuite();
    }
    void SetUp() override {
        if (!testsupport::InOwnProcessNamespace()) GTEST_SKIP() << "needs root, for PID and mount namespaces of its own";
        WindowTest::SetUp();
        myResources = std::make_unique<agentcontrol::BundleResources>();
        myApplication = std::make_unique<agentcontrol::ApplicationEvents>();
        model::SetMainWinAccessor([]() -> model::MainWindowServices & { return shell::MainWin(); });
        lockfolder::SetHomeForTesting(myHome.Home());  // the page walks to the test home's lock folder
    }
    void TearDown() override {
        if (!testsupport::InOwnProcessNamespace()) return;
        model::TrovemarkAgent::KillAllAgents();
        Spin(100);  // a goodbye still on its way reaches this window, not a new one
        model::SetMainWinAccessor(nullptr);
        myApplication.reset();
        lockfolder::SetHomeForTesting({});
        WindowTest::TearDown();
        myResources.reset();
    }

    static void Click(controls::PillButton *button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }

    static void ChooseOption(MainWin &window, const QString &text, MenuSeen &seen) {
        ChooseFromMenu(text, seen);
        Click(window.StatusButton());
    }

    std::unique_ptr<agentcontrol::BundleResources> myResources;
    std::unique_ptr<agentcontrol::ApplicationEvents> myApplication;
};

TEST_F(ProtectStatusTest, StartAndTurnOffWithTheAgentOfTheBundle) {
    myResources->AddAgent();
    MainWin &window = Opened();
    EXPECT_EQ(StatusOf(window), kOff);

    Click(window.StatusButton());
    EXPECT_EQ(StatusOf(window), kStarting);
    ASSERT_TRUE(myApplication->WaitFor(kHello)) << "no hllo";
    EXPECT_EQ(StatusOf(window), kStarting) << "a second after the hllo, not at once";
    EXPECT_TRUE(SpinUntil([&] { return StatusOf(window) == kOn; }, 3000)) << testing::PrintToString(StatusOf(window));
    EXPECT_TRUE(model::TrovemarkAgent::IsRunning());

    MenuSeen menu;
    ChooseOption(window, "Turn Off Trash Protection", menu);
    EXPECT_EQ(menu.items, QStringList({"Turn Off Trash Protection", "-", "Uninstall Trovemark..."}));
    EXPECT_EQ(StatusOf(window), kStopping);
    ASSERT_TRUE(myApplication->WaitFor(kGoodbye)) << "no gbye";
    EXPECT_TRUE(SpinUntil([&] { return StatusOf(window) == kOff; }, 4000)) << testing::PrintToString(StatusOf(window));
    EXPECT_FALSE(model::TrovemarkAgent::IsRunning());
}

// What an agent that could not start leaves in its preferences, as it quits.
void LeaveWhyItCannotStart(const std::string &reason) {
    const CFStringRef text = CFStringCreateWithCString(nullptr, reason.c_str(), kCFStringEncodingUTF8);
    CFPreferencesSetAppValue(CFSTR("cannotstart"), text, CFSTR("com.quorvex.TrovemarkAgent"));
    CFPreferencesAppSynchronize(CFSTR("com.quorvex.TrovemarkAgent"));
    CFRelease(text);
}

// Until an agent starts, the window says why the last one could not, the home written "~": a
// reason too long for its line keeps both ends, and is whole in the tool tip. With the folder
// mended, an agent that starts takes the reason away. The lock folder is really out of reach:
// the page walks to it, and so does the agent, in the test's home.
TEST_F(ProtectStatusTest, WhyTheLastAgentCouldNotStartIsShownUntilOneStarts) {
    myResources->AddAgent();
    const std::string home = QDir::homePath().toStdString(), file = std::string(120, 'x');
    testsupport::WriteItem(home + "/" + file, "");
    testsupport::MakeDirs(home + "/.local");
    ASSERT_EQ(symlink((home + "/" + file).c_str(), (home + "/.local/state").c_str()), 0);
    LeaveWhyItCannotStart(lockfolder::Trouble());
    MainWin &window = Opened();
    const Status shown = StatusOf(window);
    EXPECT_EQ(shown.label, "Trash Protection: Cannot Start");
    EXPECT_EQ(shown.light, 2);
    EXPECT_EQ(shown.caption, "Start");
    EXPECT_TRUE(shown.detail.startsWith("Cannot open the folder ~/xxx")) << shown.detail.toStdString();
    EXPECT_TRUE(shown.detail.endsWith("xxx: Not a directory.")) << shown.detail.toStdString();
    EXPECT_TRUE(shown.detail.contains(QChar(0x2026))) << shown.detail.toStdString();
    EXPECT_EQ(window.StatusDetail()->toolTip().toStdString(), "Cannot open the folder ~/" + file + ": Not a directory.");

    ASSERT_EQ(unlink((home + "/.local/state").c_str()), 0);
    Click(window.StatusButton());
    ASSERT_TRUE(myApplication->WaitFor(kHello)) << "no hllo";
    EXPECT_TRUE(SpinUntil([&] { return StatusOf(window) == kOn; }, 3000)) << testing::PrintToString(StatusOf(window));
    EXPECT_EQ(model::TrovemarkAgent::WhyItCannotStart(), "");
    EXPECT_EQ(window.StatusDetail()->toolTip(), "");
}

// The reason the last agent left is shown only while it holds: with the lock folder mended, the
// window opened again shows Off before anything is started.
TEST_F(ProtectStatusTest, AReasonIsShownOnlyWhileItHolds) {
    const std::string folder = QDir::homePath().toStdString() + "/.local/state/trovemark";
    testsupport::MakeDirs(folder);
    chmod(folder.c_str(), 0777);
    LeaveWhyItCannotStart(lockfolder::Trouble());
    const Status unusable = StatusOf(Opened());
    EXPECT_EQ(unusable.label, "Trash Protection: Cannot Start");
    EXPECT_EQ(unusable.detail, "~/.local/state/trovemark must be yours alone.");

    CloseWindow();
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(StatusOf(Opened()), kOff);
}

// The stand-in quits at once, without a goodbye: the re-check 8 seconds after the choice shows it.
// A try counts only where the status was read 7 s after the choice as meant, well before the
// re-check: on a loaded machine a wait may end later than asked.
TEST_F(ProtectStatusTest, WithoutAGoodbyeTheStatusTurnsOffEightSecondsLater) {
    const auto chooseAndLook = [&](std::string &unmet) {
        testsupport::SleepingProcess agent("TrovemarkAgent");
        MainWin &window = Opened();
        ASSERT_EQ(StatusOf(window), kOn);
        MenuSeen menu;
        ChooseOption(window, "Turn Off Trash Protection", menu);
        QElapsedTimer chosen;
        chosen.start();
        EXPECT_EQ(StatusOf(window), kStopping);
        EXPECT_TRUE(agent.WaitForExit(std::chrono::seconds(2))) << "asked to quit";
        Spin(int(7000 - chosen.elapsed()));
        const Status later = StatusOf(window);
        if (const qint64 read = chosen.elapsed(); read > 7500) {
            unmet = "the status was read " + std::to_string(read) + " ms after the choice";
            CloseWindow();
            return;
        }
        EXPECT_EQ(later, kStopping) << "7 seconds after the choice";
        EXPECT_TRUE(SpinUntil([&] { return StatusOf(window) == kOff; }, 2000)) << testing::PrintToString(StatusOf(window));
    };
    testsupport::TryWhilePremiseFails(
        "the status 7 s after the choice",
        [&] {
            std::string unmet;
            chooseAndLook(unmet);
            return unmet;
        },
        3);
}

TEST_F(ProtectStatusTest, StartWhileAnAgentStartedElsewhereRunsOnlyShowsIt) {
    myResources->AddAgent();
    MainWin &window = Opened();
    ASSERT_EQ(StatusOf(window), kOff);
    testsupport::SleepingProcess agent("TrovemarkAgent");
    Click(window.StatusButton());
    EXPECT_EQ(StatusOf(window), kOn);
    EXPECT_TRUE(agent.IsAlive()) << "a start would have ended it first";
    EXPECT_FALSE(window.StatusRefreshTimer()->isActive());
    EXPECT_FALSE(testsupport::Exists(myHome.ConfigHome() + "/autostart/TrovemarkAgent.app.desktop"));
}

TEST_F(ProtectStatusTest, TheOptionsMenuPopsUpUnderTheButtonAndReachesTheUninstallSheet) {
    testsupport::SleepingProcess agent("TrovemarkAgent");
    MainWin &window = Opened();
    ASSERT_EQ(StatusOf(window), kOn);
    controls::PillButton *button = window.StatusButton();

    MenuSeen dismissed;
    ChooseOption(window, "", dismissed);
    EXPECT_EQ(dismissed.at, button->mapToGlobal(QPoint(0, button->height() + 7))) << "7 points under its bottom left";
    EXPECT_EQ(StatusOf(window), kOn) << "dismissed: nothing changes";
    EXPECT_TRUE(agent.IsAlive());
    EXPECT_FALSE(window.StatusRefreshTimer()->isActive());

    MenuSeen uninstall;
    ChooseOption(window, "Uninstall Trovemark...", uninstall);
    mainwindow::UninstallSheet &sheet = mainwindow::UninstallSheet::Shared();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.parentWidget(), &window);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(StatusOf(window), kOn);
    EXPECT_TRUE(agent.IsAlive()) << "nothing is uninstalled before the user confirms";
    sheet.CancelButton()->click();
}

// A screen reader starts protection and turns it off through the accessible actions of the
// status button and of its menu's item.
TEST_F(ProtectStatusTest, AnAssistiveTechnologyStartsAndTurnsOffProtection) {
    myResources->AddAgent();
    MainWin &window = Opened();
    ASSERT_EQ(StatusOf(window), kOff);
    PressAccessibly(window.StatusButton());
    EXPECT_TRUE(SpinUntil([&] { return StatusOf(window) == kStarting; }, 1000));
    ASSERT_TRUE(myApplication->WaitFor(kHello)) << "no hllo";
    EXPECT_TRUE(SpinUntil([&] { return StatusOf(window) == kOn; }, 3000)) << testing::PrintToString(StatusOf(window));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(window.StatusButton())->text(QAccessible::Name), "Options...");

    MenuSeen menu;
    ChooseFromMenu("Turn Off Trash Protection", menu, Choice::AccessiblePress);
    PressAccessibly(window.StatusButton());
    EXPECT_TRUE(SpinUntil([&] { return StatusOf(window) == kStopping; }, 2000)) << testing::PrintToString(StatusOf(window));
    EXPECT_EQ(menu.items, QStringList({"Turn Off Trash Protection", "-", "Uninstall Trovemark..."}));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the menu closed";
    ASSERT_TRUE(myApplication->WaitFor(kGoodbye)) << "no gbye";
    EXPECT_TRUE(SpinUntil([&] { return StatusOf(window) == kOff; }, 4000)) << testing::PrintToString(StatusOf(window));
    EXPECT_FALSE(model::TrovemarkAgent::IsRunning());
}

TEST_F(ProtectStatusTest, TheOptionsMenusUninstallItemPressedAccessiblyShowsTheSheet) {
    testsupport::SleepingProcess agent("TrovemarkAgent");
    MainWin &window = Opened();
    ASSERT_EQ(StatusOf(window), kOn);
    MenuSeen menu;
    ChooseFromMenu("Uninstall Trovemark...", menu, Choice::AccessiblePress);
    PressAccessibly(window.StatusButton());
    mainwindow::UninstallSheet &sheet = mainwindow::UninstallSheet::Shared();
    EXPECT_TRUE(SpinUntil([&] { return sheet.isVisible(); }, 2000));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the menu closed";
    EXPECT_TRUE(agent.IsAlive());
    sheet.CancelButton()->click();
}

// An agent that comes and goes with no word to the window and no name on this session's bus,
// as one of another session does: looked for every few seconds while the status is on screen
// (a zombie counts as gone), at once as the status comes back on screen, not at all meanwhile.
TEST_F(ProtectStatusTest, AnAgentOfAnotherSessionIsLookedForWhileTheStatusIsOnScreen) {
    MainWin &window = Opened();
    ASSERT_EQ(StatusOf(window), kOff);
    ShowPage(window, [&] { ClickTool(window, window.ToolbarButtons()->RecoverItem); });
    testsupport::SleepingProcess agent("TrovemarkAgent");
    Spin(4000);  // more than the time between looks
    EXPECT_EQ(StatusOf(window), kOff) << "looked for with the Recover page shown";
    ShowPage(window, [&] { ClickTool(window, window.ToolbarButtons()->ProtectItem); });
    EXPECT_TRUE(SpinUntil([&] { return StatusOf(window) == kOn; }, 1000)) << testing::PrintToString(StatusOf(window));

    kill(agent.Pid(), SIGKILL);  // not reaped meanwhile
    EXPECT_TRUE(SpinUntil([&] { return StatusOf(window) == kOff; }, 4000)) << testing::PrintToString(StatusOf(window));
    EXPECT_TRUE(agent.WaitForExit(std::chrono::seconds(0)).has_value());
}

// An event of another class of the agent's family ends every agent; the status follows a second later.
TEST_F(ProtectStatusTest, AForeignAgentIsKilledAndTheStatusTurnsOff) {
    testsupport::SleepingProcess agent("TrovemarkAgent");
    MainWin &window = Opened();
    ASSERT_EQ(StatusOf(window), kOn);
    events::EventBus foreign(testsupport::SessionBus().Address());
    ASSERT_TRUE(foreign.Send(agentcontrol::kApplicationID, "u@26", "hllo"));
    ASSERT_TRUE(myApplication->WaitFor({"u@26", "hllo"}));
    EXPECT_FALSE(agent.IsAlive());
    EXPECT_EQ(StatusOf(window), kOn) << "looked at again a second later";
    EXPECT_TRUE(SpinUntil([&] { return StatusOf(window) == kOff; }, 3000)) << testing::PrintToString(StatusOf(window));
}

}  // namespace
