// TrovemarkAgent: protects the user's Trash folders in the background. One agent runs per
// user; it shows an optional status item when the desktop has a status bar, and keeps
// protecting without one.
#include "AppController.h"
#include "EventBus.h"
#include "QtStatusBar.h"
#include "Workspace.h"

#include <QApplication>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The program's main loop: Qt's, when a display may be had (the status item needs one),
// otherwise GLib's. Both run GLib's default main context, where the agent's events, timers
// and sources live.
class MainLoop {
public:
    MainLoop(int argc, char *argv[]) {
        if (!HasDisplay()) {
            myLoop = g_main_loop_new(nullptr, FALSE);
            return;
        }
        // A display that cannot be reached must not end the agent: offscreen comes last.
        myArguments.assign(argv, argv + argc);
        myArguments.insert(myArguments.begin() + 1, {"-platform", PlatformList()});
        for (std::string &argument : myArguments) myArgv.push_back(argument.data());
        myArgv.push_back(nullptr);
        myArgc = int(myArguments.size());
        // No log; but a fatal message is the one trace of why the agent aborts.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
        });
        myApplication = std::make_unique<QApplication>(myArgc, myArgv.data());
        QApplication::setQuitOnLastWindowClosed(false);
    }

    ~MainLoop() {
        if (myLoop) g_main_loop_unref(myLoop);
    }

    bool HasQt() const { return myApplication != nullptr; }

    void Run() {
        if (myApplication)
            QApplication::exec();
        else
            g_main_loop_run(myLoop);
    }

    void Quit() {
        if (myApplication)
            QApplication::quit();
        else
            g_main_loop_quit(myLoop);
    }

private:
    static std::string Environment(const char *name) {
        const char *value = std::getenv(name);
        return value ? value : "";
    }

    static bool HasDisplay() {
        return !Environment("QT_QPA_PLATFORM").empty() || !Environment("WAYLAND_DISPLAY").empty() ||
               !Environment("DISPLAY").empty();
    }

    static std::string PlatformList() {
        std::string platforms = Environment("QT_QPA_PLATFORM");
        if (platforms.empty()) platforms = Environment("WAYLAND_DISPLAY").empty() ? "xcb" : "wayland;xcb";
        return platforms + ";offscreen";
    }

    GMainLoop *myLoop = nullptr;
    std::vector<std::string> myArguments;
    std::vector<char *> myArgv;
    int myArgc = 0;
    std::unique_ptr<QApplication> myApplication;
};

MainLoop *theLoop = nullptr;
bool theQuitAsked = false;
bool theLaunchFailed = false;

// The quit event: the application terminates. Asked before the loop runs, the loop cannot
// take it yet: launching sees it instead.
void QuitApplicationAE() {
    theQuitAsked = true;
    if (theLoop) theLoop->Quit();
}

std::string ResourcesFolder() {
    const auto bundles = workspace::EnclosingBundles(workspace::SelfProgram());
    return bundles.empty() ? std::string() : bundles.front() + "/Contents/Resources";
}

}  // namespace

int main(int argc, char *argv[]) {
    // Started from wherever its launcher stood, perhaps a volume: a program that runs all day
    // in the background must not be why that volume cannot be unmounted.
    if (chdir("/") != 0) return EXIT_FAILURE;
    // A log-out may come while the agent still connects or starts Qt: it must quit then, not
    // die. The quit waits in the source till the loop runs.
    g_unix_signal_add(
        SIGTERM,
        [](gpointer) {
            QuitApplicationAE();
            return gboolean(G_SOURCE_CONTINUE);
        },
        nullptr);
    events::EventBus events;
    // One agent per user: when another one holds the name, this one leaves at once.
    if (!events.Claim(AppController::kAgentID)) return events.IsConnected() ? EXIT_SUCCESS : EXIT_FAILURE;

    MainLoop loop(argc, argv);
    theLoop = &loop;
    events.InstallHandler("aevt", "quit", QuitApplicationAE);

    std::unique_ptr<statusitem::QtStatusBar> statusBar;
    if (loop.HasQt()) statusBar = std::make_unique<statusitem::QtStatusBar>(ResourcesFolder());
    AppController controller(events, statusBar.get());
    // Launching has finished once the loop runs.
    g_idle_add(
        [](gpointer controller) {
            // An agent that can protect nothing quits rather than pass for a running one.
            theLaunchFailed =
                !theQuitAsked && !static_cast<AppController *>(controller)->applicationDidFinishLaunching();
            if (theQuitAsked || theLaunchFailed) QuitApplicationAE();
            return gboolean(G_SOURCE_REMOVE);
        },
        &controller);
    loop.Run();
    controller.applicationWillTerminate();
    return theLaunchFailed ? EXIT_FAILURE : EXIT_SUCCESS;
}
