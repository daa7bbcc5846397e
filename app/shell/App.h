// The application object: start-up in order, the events that reach the application, the
// handling of errors that nothing else caught, the six menu actions, and one orderly quit.
//
//   Run: owns the bus name com.quorvex.Trovemark (a second launch asks the first to show its
//   window with "aevt"/"rapp" and leaves), installs the menu bar and binds the menu handlers,
//   raises Event_Open, runs the event loop, raises Event_Close once, releases module state.
//   Quitting: Ctrl+Q, closing the main window, "aevt"/"quit", SIGTERM, SIGINT and SIGHUP.
#pragma once

#include <EventBus.h>

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <string>

namespace shell {

class App : public QApplication {
public:
    static constexpr const char *kBundleID = "com.quorvex.Trovemark";

    App(int &argc, char **argv);
    ~App() override;

    // The application object; null before it is made and after it is gone.
    static App *Shared();
    // The bundle's short version string.
    static QString ShortVersion();

    // The whole run; the process's exit status.
    int Run();
    // Ends the run in order; at once when the event loop runs, else before it starts.
    static void Quit();
    // Runs the code and hands any error it raises to Event_UnhandledException: every entry
    // from Qt, GLib, the bus and the library passes through here, so nothing unwinds past it.
    static void Guarded(const std::function<void()> &code);

    // The application's events.
    void Event_Open();
    void Event_Close();
    bool Event_HandleAppleEvent(const std::string &eventClass, const std::string &eventID);
    bool Event_UnhandledException(std::exception_ptr error);

    // The menu actions, each answering true (handled).
    bool _EditAboutTrovemark_Action();
    bool _EditPreferences_Action();
    bool _HelpCheckForUpdates_Action();
    bool _HelpTrovemarkFeedback_Action();
    bool _HelpTrovemarkForum_Action();
    bool _FileUninstallTrovemark_Action();

    // Start-up up to Event_Open: the bus name, the menu bar and the handlers. False when
    // another instance runs: it has been asked to show its window. Run calls it first.
    bool Start();

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void BindMenuHandlers();
    void ReleaseModuleState();

    events::EventBus myBus;
    bool myQuitting = false;
    bool myClosed = false;
};

}  // namespace shell
