#include "App.h"

#include "AboutWin.h"
#include "MainWindow.h"
#include "MenuBar1.h"
#include "Preferences.h"
#include "Sounds.h"
#include "Sparkle.h"

#include <controls/AKCore.h>
#include <controls/PillButtonCache.h>
#include <model/TrovemarkAgent.h>

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include <vector>

namespace shell {
namespace {

const char *const kFeedbackURL = "mailto:feedback@quorvex.com?subject=Trovemark";
const char *const kForumURL = "http://www.quorvex.com/f";

App *gApp = nullptr;
std::vector<guint> gSignalSources;

gboolean QuitOnSignal(gpointer) {
    App::Quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

App::App(int &argc, char **argv) : QApplication(argc, argv) {
    gApp = this;
    setApplicationName("Trovemark");
    setApplicationVersion(TROVEMARK_VERSION);
    // Closing the main window quits; other windows closing never do.
    setQuitOnLastWindowClosed(false);
}

App::~App() {
    for (guint source : gSignalSources) g_source_remove(source);
    gSignalSources.clear();
    model::SetMainWinAccessor({});
    gApp = nullptr;
}

App *App::Shared() { return gApp; }

QString App::ShortVersion() { return QCoreApplication::applicationVersion(); }

int App::Run() {
    if (!Start()) return 0;
    Guarded([this] { Event_Open(); });
    if (!myQuitting) exec();
    if (!myClosed) {
        myClosed = true;
        Guarded([this] { Event_Close(); });
    }
    ReleaseModuleState();
    return 0;
}

bool App::Start() {
    // No session bus: the application runs alone, without events.
    if (myBus.IsConnected() && !myBus.Claim(kBundleID)) {
        myBus.SendLast(kBundleID, "aevt", "rapp");
        return false;
    }
    myBus.InstallHandler("aevt", "quit", [] { Quit(); });
    myBus.InstallHandler("aevt", "rapp", [] { Guarded([] { MainWin().Show(); }); });
    myBus.InstallFallbackHandler([this](const std::string &eventClass, const std::string &eventID) {
        Guarded([&] { Event_HandleAppleEvent(eventClass, eventID); });
    });
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) gSignalSources.push_back(g_unix_signal_add(signal, QuitOnSignal, nullptr));
    model::SetMainWinAccessor([]() -> model::MainWindowServices & { return MainWin(); });
    MenuBar1::Shared();
    BindMenuHandlers();
    return true;
}

void App::Quit() {
    if (!gApp) return;
    gApp->myQuitting = true;
    // Leaves every running loop, a message box's during the opening too (quit would only end
    // the main loop once it runs); Run then skips the main loop.
    QCoreApplication::exit(0);
}

void App::Guarded(const std::function<void()> &code) {
    try {
        code();
    } catch (...) {
        if (gApp) gApp->Event_UnhandledException(std::current_exception());
    }
}

bool App::notify(QObject *receiver, QEvent *event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Event_UnhandledException(std::current_exception());
        return false;
    }
}

// Each step on its own: whatever fails, the main window is shown, since a program without a
// window that holds the bus name would keep the agent from expiring items.
void App::Event_Open() {
    Guarded([] { Preferences::Initialize(); });
    bool updater = false;
    Guarded([&] { updater = Sparkle::Initialize(); });
    if (!updater)
        Guarded([] {
            QMessageBox box(QMessageBox::Warning, "Trovemark", "Could not initialize Sparkle!");
            box.setObjectName("SparkleMessage");
            box.exec();
        });
    Guarded([] {
        if (Preferences::UpdateAutomatically()) Sparkle::CheckForUpdates(false);
    });
    Guarded([] { MainWin().Show(); });
}

void App::Event_Close() { Preferences::Save(); }

bool App::Event_HandleAppleEvent(const std::string &eventClass, const std::string &eventID) {
    if (model::TrovemarkAgent::HandleAppleEvent(eventClass, eventID)) return true;
    if (eventClass == "tvrv" && eventID == "tvrv") {
        MainWin().SetPageIndex(1);
        return true;
    }
    if (eventClass == "tvpf" && eventID == "tvpf") {
        MainWin().SetPageIndex(2);
        return true;
    }
    return false;
}

bool App::Event_UnhandledException(std::exception_ptr) { return true; }

bool App::_EditAboutTrovemark_Action() {
    AboutWin::Shared().Show();
    return true;
}

bool App::_EditPreferences_Action() {
    MainWin().SetPanelValue(2);
    MainWin().Show();
    return true;
}

bool App::_HelpCheckForUpdates_Action() {
    Sparkle::CheckForUpdates(true);
    return true;
}

bool App::_HelpTrovemarkFeedback_Action() {
    QDesktopServices::openUrl(QUrl(kFeedbackURL));
    return true;
}

bool App::_HelpTrovemarkForum_Action() {
    QDesktopServices::openUrl(QUrl(kForumURL));
    return true;
}

bool App::_FileUninstallTrovemark_Action() {
    MainWin().ShowUninstallSheet();
    return true;
}

void App::BindMenuHandlers() {
    const struct {
        const char *name;
        bool (App::*action)();
    } handlers[] = {
        {"EditAboutTrovemark", &App::_EditAboutTrovemark_Action},
        {"EditPreferences", &App::_EditPreferences_Action},
        {"HelpCheckForUpdates", &App::_HelpCheckForUpdates_Action},
        {"HelpTrovemarkFeedback", &App::_HelpTrovemarkFeedback_Action},
        {"HelpTrovemarkForum", &App::_HelpTrovemarkForum_Action},
        {"FileUninstallTrovemark", &App::_FileUninstallTrovemark_Action},
    };
    for (const auto &h : handlers) MenuBar1::Shared().Bind(h.name, nullptr, [this, action = h.action] { return (this->*action)(); });
}

// In this order, after everything else of the run; the updater goes with the application
// object (Sparkle.cpp) and the library's running tasks are the model's own to end.
void App::ReleaseModuleState() {
    ReleaseSounds();
    MenuBar1::Release();
    Preferences::Release();
    controls::PillButtonCache::Release();
    controls::AKCore::Release();
}

}  // namespace shell
