// The application object in this process, offscreen, on a private session bus: the order of
// its opening, the events that reach it, errors that nothing caught, the menu bar with its
// handlers and the about box. The main window is a recording one; the update framework, which
// cannot run here, is the recording binding.
#include "RecordingSparkle.h"

#include <shell/AboutWin.h>
#include <shell/App.h>
#include <shell/MainWindow.h>
#include <shell/MenuBar1.h>
#include <shell/Preferences.h>

#include <model/BackgroundTask.h>
#include <model/TrovemarkAgent.h>
#include <model/TrovemarkUtils.h>

#include <BusSupport.h>
#include <TestSupport.h>

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace {

using testsupport::PumpUntil;

// Raises an error at the next `failures` calls, then does its work.
class TestMainWin final : public QMainWindow, public shell::MainWindow {
public:
    QMainWindow &Window() override { return *this; }
    // Counts a call in `shown` only when Fail has not thrown, so a failing call leaves both the
    // count and the window's visibility unchanged.
    void Show() override {
        Fail();
        ++shown;
        show();
    }
    // Sets the panel value as well as the page, so a later SetPanelValue with the same page does
    // not count in pagesApplied.
    void SetPageIndex(int32_t page) override {
        Fail();
        pageIndex = page;
        panel = page;
    }
    // Counts only a change of page: with panel at 2, applying 2 again leaves pagesApplied alone,
    // which MenuItemsReachTheirHandlers checks by triggering Preferences twice.
    void SetPanelValue(int32_t page) override {
        Fail();
        if (page != panel) ++pagesApplied;
        panel = page;
    }
    int32_t PanelValue() const override { return panel; }
    void ShowUninstallSheet() override {
        Fail();
        ++uninstallSheets;
    }
    // The agent handlers never call Fail, so `failures` cannot make them throw; they only record
    // each event's name in order of arrival.
    void HandleAgentReady() override { agentEvents.push_back("ready"); }
    void HandleAgentLaunched() override { agentEvents.push_back("launched"); }
    void HandleAgentQuitting() override { agentEvents.push_back("quitting"); }
    void HandleAgentKilled() override { agentEvents.push_back("killed"); }

    // The window lives for the whole process, so SetUp calls this before every test and EventTable
    // calls it before every case.
    void Reset() {
        shown = pagesApplied = uninstallSheets = failures = 0;
        pageIndex = -1;
        panel = 0;
        agentEvents.clear();
    }

    // A pageIndex of -1 means SetPageIndex has not run since the last Reset; `failures` is how
    // many of the next guarded calls throw.
    int shown = 0, pageIndex = -1, panel = 0, pagesApplied = 0, uninstallSheets = 0, failures = 0;
    std::vector<std::string> agentEvents;

private:
    // The `failures > 0` test keeps the decrement from going below zero. With failures at 2, the
    // next two guarded calls throw and the third does its work.
    void Fail() {
        if (failures > 0 && failures--) throw std::runtime_error("the window failed");
    }
};

// Catches what the application asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices reaches this slot by the name "Open" given to setUrlHandler, so it must
    // stay a slot with that name and a QUrl argument.
    void Open(const QUrl &url) { opened.push_back(url.toString()); }

public:
    std::vector<QString> opened;
};

// Builds the application once, on the first call. If Start fails, the lambda throws and the static
// is left unset, so the next call tries again.
shell::App &TheApp() {
    static shell::App *app = [] {
        testsupport::SessionBus();  // the bus name is this test's alone
        static int argc = 1;
        static char name[] = "shell_app_test";
        static char *argv[] = {name, nullptr};
        // Installed before the App is made, so that the main window behind shell::MainWin() is a
        // TestMainWin, which Win() casts to.
        shell::SetMainWinFactory([] { return new TestMainWin; });
        auto *made = new shell::App(argc, argv);
        if (!made->Start()) throw std::runtime_error("another application holds the name");
        return made;
    }();
    return *app;
}

// Agent processes running with that HOME: those this test could have started.
int AgentsOf(const std::string &home) {
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        if (testsupport::ReadFile(entry.path() / "comm") != "TrovemarkAgent\n") continue;
        std::string environment = testsupport::ReadFile(entry.path() / "environ");
        // Environment entries end in NUL. Turning each NUL into a newline and putting one in front
        // lets "\nHOME=…\n" match a whole entry only, so a HOME of /tmp/a does not match /tmp/ab.
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        if (("\n" + environment).find("\nHOME=" + home + "\n") != std::string::npos) ++count;
    }
    return count;
}

// Throws std::bad_cast if the main window is not a TestMainWin; SetUp calls TheApp first, so the
// factory is in place by then.
TestMainWin &Win() { return dynamic_cast<TestMainWin &>(shell::MainWin()); }

// Looks up a menu action by object name; the names are the ones MenuTable lists.
QAction *Item(const char *name) { return shell::MenuBar1::Shared().Item(name); }

class AppTest : public ::testing::Test {
protected:
    // Reset runs before Show, so every test starts with `shown` at 1 and `failures` at 0. The
    // update binding is set to succeed, and its recorded checks are cleared.
    void SetUp() override {
        TheApp();
        Win().Reset();
        Win().Show();
        recordingsparkle::initializeAnswer = true;
        recordingsparkle::initializeThrows = false;
        recordingsparkle::checks.clear();
        shell::Preferences::Release();
    }
    // Closes every about box, so OpenAboutBox in the next test sees only boxes that test opened;
    // processEvents then runs whatever events the closes queued.
    void TearDown() override {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (dynamic_cast<shell::AboutWin *>(window)) window->close();
        QApplication::processEvents();
    }

    // Writes a store file that holds only checkforupdates, under this test's HOME, at the path
    // where the preference store reads.
    void WritePrefs(bool checkForUpdates) {
        testsupport::WriteItem(myHome.Home() + "/.local/share/Trovemark/Trovemark.xml",
                               std::string("<xmldict version=\"1.1\"><key>checkforupdates</key>") +
                                   (checkForUpdates ? "<true/>" : "<false/>") + "</xmldict>");
    }

    // Answers the first visible AboutWin, or null when none is visible; a box that was closed but
    // still exists is not counted.
    static shell::AboutWin *OpenAboutBox() {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *box = dynamic_cast<shell::AboutWin *>(window); box && box->isVisible()) return box;
        return nullptr;
    }

    // A fresh home for each test; the preference file goes under it, and AgentsOf matches
    // processes whose HOME is this folder.
    testsupport::TempHome myHome;
};

// The window is hidden before each round, so the visibility check shows that Event_Open itself
// brought the window up.
TEST_F(AppTest, OpeningLoadsPreferencesChecksOnlyWhenAskedAndShowsTheWindow) {
    for (bool check : {false, true}) {
        SCOPED_TRACE(check);
        WritePrefs(check);
        Win().hide();
        recordingsparkle::checks.clear();
        // initializeCalls is never reset in SetUp, so the round checks an increase of one over the
        // count before it.
        const int calls = recordingsparkle::initializeCalls;
        TheApp().Event_Open();
        EXPECT_EQ(shell::Preferences::UpdateAutomatically(), check) << "the file was loaded";
        EXPECT_EQ(recordingsparkle::initializeCalls, calls + 1);
        EXPECT_EQ(recordingsparkle::checks, check ? std::vector<bool>{false} : std::vector<bool>{})
            << "a background check, only when asked for";
        EXPECT_TRUE(Win().isVisible());
    }
    EXPECT_EQ(AgentsOf(myHome.Home()), 0) << "opening starts no agent";
}

// A false answer and a thrown error should both end in the same message, with the window still
// shown.
TEST_F(AppTest, UpdateFrameworkThatFailsIsReportedAndTheWindowStillShows) {
    for (bool raises : {false, true}) {
        SCOPED_TRACE(raises);
        recordingsparkle::initializeAnswer = false;
        recordingsparkle::initializeThrows = raises;
        Win().hide();
        QString message;
        // message is checked straight after Event_Open with no events pumped, so the box must run
        // its own loop inside that call. The timer fires within that loop, reads the text and
        // accepts the box so the call can return.
        QTimer::singleShot(50, [&] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible()) {
                    message = box->text();
                    box->accept();
                }
        });
        TheApp().Event_Open();
        EXPECT_EQ(message, "Could not initialize Sparkle!");
        EXPECT_TRUE(Win().isVisible());
    }
}

// Class and ID must both match, letter case included: the tvrv/tvrv pair shows page 1 and the
// tvpf/tvpf pair shows page 2. The u@25 class passes its IDs to the agent handlers and sets no
// page.
TEST_F(AppTest, EventTable) {
    const struct {
        const char *eventClass, *eventID;
        bool handled;
        int page;  // the page shown through PageIndex, -1 for none
        const char *agentEvent;  // what reached the window's agent handlers
    } cases[] = {
        {"tvrv", "tvrv", true, 1, ""},
        {"tvpf", "tvpf", true, 2, ""},
        {"tvrv", "tvpf", false, -1, ""},
        {"TVRV", "TVRV", false, -1, ""},
        {"abcd", "tvrv", false, -1, ""},
        {"u@25", "hllo", true, -1, "launched"},
        {"u@25", "redy", true, -1, "ready"},
        {"u@25", "gbye", true, -1, "quitting"},
        {"u@25", "tvrv", false, -1, ""},  // the agent's class never reaches the page codes
    };
    // A foreign class of the agent family ends every agent of the user, those of other tests
    // too: the agent control's own tests show it inside a process namespace of their own.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.eventClass) + "/" + c.eventID);
        // pageIndex and agentEvents would otherwise keep values from the previous case.
        Win().Reset();
        EXPECT_EQ(TheApp().Event_HandleAppleEvent(c.eventClass, c.eventID), c.handled);
        EXPECT_EQ(Win().pageIndex, c.page);
        EXPECT_EQ(Win().shown, 0) << "no event shows the window";
        // Only the first recorded event is compared; the text is empty when no handler ran.
        const std::string seen = Win().agentEvents.empty() ? "" : Win().agentEvents.front();
        EXPECT_EQ(seen, c.agentEvent);
    }
}

// Each part makes the first run fail, then repeats the same work. The second run's success shows
// that the error was caught and the event loop kept running.
TEST_F(AppTest, ErrorsThatNothingCaughtAreDroppedAndTheSameWorkSucceedsAgain) {
    // A menu action.
    Win().failures = 1;
    // With failures at 1, this trigger throws inside the window before the panel changes, so the
    // panel stays 0; the next trigger sets it to 2.
    Item("EditPreferences")->trigger();
    EXPECT_EQ(Win().panel, 0);
    Item("EditPreferences")->trigger();
    EXPECT_EQ(Win().panel, 2);

    // A timer.
    int fired = 0;
    // Two timers; the first throws. PumpUntil reaching 2 shows that the second still ran.
    for (int i = 0; i < 2; ++i)
        QTimer::singleShot(0, [&fired] {
            if (++fired == 1) throw std::runtime_error("the timer failed");
        });
    EXPECT_TRUE(PumpUntil([&] { return fired == 2; }));

    // An event from the bus.
    events::EventBus sender(testsupport::SessionBus().Address());
    // The sender is on the test's private session bus. The first of the two equal events meets the
    // failing window, so pageIndex reaches 1 only through the second.
    Win().failures = 1;
    ASSERT_TRUE(sender.Send(shell::App::kBundleID, "tvrv", "tvrv"));
    ASSERT_TRUE(sender.Send(shell::App::kBundleID, "tvrv", "tvrv"));
    EXPECT_TRUE(PumpUntil([] { return Win().pageIndex == 1; }));

    // A library task's completion.
    struct Task : model::BackgroundTask {
        // The Completed handler is connected with the task as its context, so it goes when the
        // task goes. It throws on the first completion only; `completions` is the test's local,
        // which outlives both tasks.
        Task(Key key, void *handle, int &completions) : BackgroundTask(key, handle) {
            connect(this, &BackgroundTask::Completed, this, [&completions] {
                if (++completions == 1) throw std::runtime_error("the completion failed");
            });
        }
    };
    int completions = 0;
    // Two trees are deleted in turn; counting the second completion after the first one threw
    // shows that background completions still arrive.
    for (const char *name : {"first", "second"}) {
        const std::string tree = myHome.Home() + "/" + name;
        testsupport::WriteItem(tree + "/file", "x");
        const int before = completions;
        auto task = model::BackgroundTask::New<Task>(
            model::TrovemarkUtils::DeleteInBackground(std::make_shared<framework::FileItem>(tree)), completions);
        ASSERT_TRUE(task);
        EXPECT_TRUE(PumpUntil([&] { return completions == before + 1; }));
        EXPECT_FALSE(testsupport::Exists(tree));
    }
}

// Rows are in menu order; an empty caption marks a separator, and an empty shortcut marks an item
// with no key.
TEST_F(AppTest, MenuTable) {
    const struct {
        const char *menu, *caption;
        std::vector<std::tuple<const char *, const char *, const char *>> rows;  // name, caption, shortcut
    } menus[] = {
        {"FileMenu", "&File",
         {{"FileCloseWindow", "Close Window", "Ctrl+W"},
          {"UntitledSeparator", "", ""},
          {"FileUninstallTrovemark", "Uninstall Trovemark...", "Ctrl+Alt+Q"},
          {"FileQuit", "&Quit", "Ctrl+Q"}}},
        {"EditMenu", "&Edit",
         {{"EditUndo", "&Undo", "Ctrl+Z"},
          {"UntitledMenu1", "", ""},
          {"EditCut", "Cu&t", "Ctrl+X"},
          {"EditCopy", "&Copy", "Ctrl+C"},
          {"EditPaste", "&Paste", "Ctrl+V"},
          {"EditClear", "&Delete", ""},
          {"UntitledMenu0", "", ""},
          {"EditSelectAll", "Select &All", "Ctrl+A"},
          {"EditPreferences", "Preferences...", "Ctrl+,"}}},
        {"HelpMenu", "Help",
         {{"HelpTrovemarkFeedback", "Trovemark Feedback", ""},
          {"HelpTrovemarkForum", "Trovemark Forums", ""},
          {"UntitledSeparator0", "", ""},
          {"HelpCheckForUpdates", "Check For Updates...", ""},
          {"EditAboutTrovemark", "About Trovemark", ""}}},
    };
    // The bar holds exactly three top-level menus, compared by position with the table.
    const QList<QAction *> bar = shell::MenuBar1::Shared().actions();
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(Win().menuWidget(), &shell::MenuBar1::Shared()) << "the menu bar lives in the main window";
    for (size_t m = 0; m < std::size(menus); ++m) {
        SCOPED_TRACE(menus[m].menu);
        EXPECT_EQ(bar[m]->objectName(), menus[m].menu);
        EXPECT_EQ(bar[m]->text(), menus[m].caption);
        const QList<QAction *> items = bar[m]->menu()->actions();
        ASSERT_EQ(size_t(items.size()), menus[m].rows.size());
        for (size_t i = 0; i < menus[m].rows.size(); ++i) {
            const auto &[name, caption, shortcut] = menus[m].rows[i];
            SCOPED_TRACE(name);
            EXPECT_EQ(items[i]->objectName(), name);
            // The separator flag must agree with the empty caption both ways, so a captioned
            // separator or an uncaptioned item fails here.
            EXPECT_EQ(items[i]->isSeparator(), *caption == 0);
            if (*caption) {
                EXPECT_EQ(items[i]->text(), caption);
            }
            // PortableText gives the platform-independent form such as "Ctrl+W"; an item with no
            // key sequence gives "", which matches an empty shortcut.
            EXPECT_EQ(items[i]->shortcut().toString(QKeySequence::PortableText), shortcut);
            EXPECT_TRUE(items[i]->isEnabled());
            // Shortcuts are application-wide so they fire from any window;
            // CtrlWClosesTheAboutBoxOnly relies on this.
            if (*shortcut) {
                EXPECT_EQ(items[i]->shortcutContext(), Qt::ApplicationShortcut);
            }
        }
    }
}

TEST_F(AppTest, MenuItemsReachTheirHandlers) {
    UrlRecorder urls;
    // Routes opening of mailto and http URLs to the recorder instead of the desktop.
    QDesktopServices::setUrlHandler("mailto", &urls, "Open");
    QDesktopServices::setUrlHandler("http", &urls, "Open");
    Item("HelpTrovemarkFeedback")->trigger();
    Item("HelpTrovemarkForum")->trigger();
    // Unset before the assertions, because a failing ASSERT returns early and would otherwise
    // leave the handlers installed for later tests.
    QDesktopServices::unsetUrlHandler("mailto");
    QDesktopServices::unsetUrlHandler("http");
    ASSERT_EQ(urls.opened.size(), 2u);
    EXPECT_TRUE(urls.opened[0].startsWith("mailto:")) << urls.opened[0].toStdString();
    EXPECT_TRUE(urls.opened[0].endsWith("?subject=Trovemark"));
    EXPECT_TRUE(urls.opened[1].startsWith("http://")) << urls.opened[1].toStdString();
    EXPECT_TRUE(urls.opened[1].endsWith("/f"));

    // One check with the argument true; the background check that opening makes records false.
    Item("HelpCheckForUpdates")->trigger();
    EXPECT_EQ(recordingsparkle::checks, std::vector<bool>{true}) << "a check with the framework's windows";

    Item("FileUninstallTrovemark")->trigger();
    EXPECT_EQ(Win().uninstallSheets, 1);

    // Hidden first, so the visibility check shows that the Preferences item brought the window
    // forward.
    Win().hide();
    Item("EditPreferences")->trigger();
    EXPECT_EQ(Win().panel, 2);
    EXPECT_EQ(Win().pagesApplied, 1);
    EXPECT_TRUE(Win().isVisible()) << "the window comes forward";
    Item("EditPreferences")->trigger();
    EXPECT_EQ(Win().pagesApplied, 1) << "the page shown already is not applied again";

    Item("EditAboutTrovemark")->trigger();
    EXPECT_TRUE(OpenAboutBox());
}

TEST_F(AppTest, EditItemsWorkOnTheFocusedTextField) {
    QLineEdit field("words");
    field.show();
    QApplication::setActiveWindow(&field);
    field.setFocus();
    // The edit items act on the widget that has focus, so triggering before focus has really
    // arrived would act on nothing.
    ASSERT_TRUE(PumpUntil([&] { return field.hasFocus(); }));
    Item("EditSelectAll")->trigger();
    EXPECT_EQ(field.selectedText(), "words");
    Item("EditCut")->trigger();
    EXPECT_EQ(field.text(), "");
    // Cut emptied the field and put "words" on the clipboard, so two pastes give "wordswords" and
    // one undo takes back the last paste.
    Item("EditPaste")->trigger();
    Item("EditPaste")->trigger();
    EXPECT_EQ(field.text(), "wordswords");
    Item("EditUndo")->trigger();
    EXPECT_EQ(field.text(), "words");
}

TEST_F(AppTest, CtrlWClosesTheAboutBoxOnly) {
    Item("EditAboutTrovemark")->trigger();
    shell::AboutWin *box = OpenAboutBox();
    ASSERT_TRUE(box);
    // With the main window active, Ctrl+W leaves both windows open; with the about box active, the
    // same keys close it.
    QApplication::setActiveWindow(&Win());
    QTest::keyClick(&Win(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(box->isVisible()) << "Close Window does nothing while the main window is in front";
    EXPECT_TRUE(Win().isVisible());
    QApplication::setActiveWindow(box);
    QTest::keyClick(box, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(OpenAboutBox());
}

TEST_F(AppTest, AboutBoxIsCentredOncePerOpeningAndOneAtATime) {
    // Centred rounds down: (1440−250)/2 = 595 and (900−201)/2 = 349.5 → 349; (1024−250)/2 = 387
    // and (768−201)/2 = 283.5 → 283.
    EXPECT_EQ(shell::AboutWin::Centred({1440, 900}, {250, 201}), QPoint(595, 349));
    EXPECT_EQ(shell::AboutWin::Centred({1024, 768}, {250, 201}), QPoint(387, 283));

    shell::AboutWin &box = shell::AboutWin::Shared();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(box.geometry(), QRect(shell::AboutWin::Centred(screen, {250, 201}), QSize(250, 201)));
    EXPECT_EQ(box.windowTitle(), "About Trovemark");
    EXPECT_EQ(box.AppStatic()->text(), "Trovemark " TM_PROJECT_VERSION);
    EXPECT_EQ(box.StaticText1()->text(), "Design & Development:");
    const QRect notice = box.CompanyStatic()->geometry();
    // A doubled centre of 260 puts the notice's centre at y 130, midway between 112 and 148.
    EXPECT_EQ(notice.center().y() * 2, (112 + 148)) << "the notice sits midway between version and credit";
    // An x of 93 is (250−64)/2, which centres the 64-pixel icon across the 250-pixel box.
    EXPECT_EQ(box.IconCanvas()->geometry(), QRect(93, 19, 64, 64));

    // The box is moved away from centre so the next check can show that Shared neither makes a new
    // box nor centres it again while it is open.
    box.move(10, 20);
    const QRect moved = box.geometry();
    EXPECT_EQ(&shell::AboutWin::Shared(), &box) << "one box while it is open";
    EXPECT_EQ(box.geometry(), moved) << "asking again does not move it";
    box.close();
    // After the close, Shared makes a new box, and that box is centred again.
    shell::AboutWin &again = shell::AboutWin::Shared();
    EXPECT_NE(&again, &box);
    EXPECT_EQ(again.geometry().topLeft(), shell::AboutWin::Centred(screen, {250, 201}));
}

}  // namespace

#include "AppTest.moc"
