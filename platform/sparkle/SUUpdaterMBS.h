// The application's binding of the update framework: the framework's library is loaded at run
// time from its bundle folder (Sparkle.framework/Sparkle), once and for the whole run, and its
// C entry points are bound by name. The updater is the one of the application's own bundle.
#pragma once

#include <Errors.h>
#include <FileItem.h>

#include <memory>

struct SUUpdater;

namespace sparkle {

// The update framework is not loaded, or it refused what was asked of it.
class NSExceptionMBS : public framework::RuntimeException {
public:
    using RuntimeException::RuntimeException;
};

class SUUpdaterMBS {
public:
    // Loads the framework bundle at that item (a real folder, not a link) when no framework is
    // loaded yet. True when a framework is loaded, now or before; false when the item holds no
    // library with the framework's entry points.
    static bool LoadFramework(const std::shared_ptr<framework::FileItem> &file);

    // The updater of the application's own bundle; NSExceptionMBS when there is none.
    SUUpdaterMBS();
    virtual ~SUUpdaterMBS();
    SUUpdaterMBS(const SUUpdaterMBS &) = delete;
    SUUpdaterMBS &operator=(const SUUpdaterMBS &) = delete;

    void checkForUpdates();               // with the framework's window
    void checkForUpdatesInBackground();  // a window only to offer a newer version

protected:
    // The framework is about to relaunch the application.
    virtual void updaterWillRelaunchApplication() {}

private:
    static void WillRelaunch(void *updater);

    SUUpdater *myUpdater;
};

}  // namespace sparkle
