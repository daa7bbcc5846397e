#include "SUUpdaterMBS.h"

#include <Sparkle/SUUpdater.h>

#include <SoftLink.h>

namespace sparkle {
namespace {

// The loaded framework; never unloaded, so that its functions stay valid for the whole run,
// even for an updater that goes at the program's exit.
framework::SoftLibrary *&Framework() {
    static framework::SoftLibrary *library = nullptr;
    return library;
}

const framework::SoftLibrary &Loaded() {
    if (!Framework()) throw NSExceptionMBS("The update framework is not loaded.");
    return *Framework();
}

const char *const kEntryPoints[] = {
    "SUUpdaterCreate",
    "SUUpdaterRelease",
    "SUUpdaterSetWillRelaunchCallback",
    "SUUpdaterCheckForUpdates",
    "SUUpdaterCheckForUpdatesInBackground",
};

}  // namespace

bool SUUpdaterMBS::LoadFramework(const std::shared_ptr<framework::FileItem> &file) {
    if (Framework()) return true;
    if (!file || !file->IsFolder()) return false;
    const auto binary = file->Child("Sparkle");
    if (!binary || !binary->IsFile()) return false;
    auto library = std::make_unique<framework::SoftLibrary>("Sparkle.framework", binary->NativePath());
    try {
        for (const char *function : kEntryPoints) library->Symbol(function);
    } catch (const framework::FunctionNotFoundException &) {
        return false;
    }
    Framework() = library.release();
    return true;
}

SUUpdaterMBS::SUUpdaterMBS() : myUpdater(TM_SOFT(Loaded(), SUUpdaterCreate)()) {
    if (!myUpdater) throw NSExceptionMBS("The update framework made no updater.");
    TM_SOFT(Loaded(), SUUpdaterSetWillRelaunchCallback)(myUpdater, &SUUpdaterMBS::WillRelaunch, this);
}

SUUpdaterMBS::~SUUpdaterMBS() {
    try {
        TM_SOFT(Loaded(), SUUpdaterRelease)(myUpdater);
    } catch (const framework::FunctionNotFoundException &) {
        // Bound when the framework was loaded; a destructor cannot pass the error on.
    }
}

void SUUpdaterMBS::checkForUpdates() { TM_SOFT(Loaded(), SUUpdaterCheckForUpdates)(myUpdater); }

void SUUpdaterMBS::checkForUpdatesInBackground() {
    TM_SOFT(Loaded(), SUUpdaterCheckForUpdatesInBackground)(myUpdater);
}

void SUUpdaterMBS::WillRelaunch(void *updater) {
    // Called from the framework: nothing may unwind into it.
    try {
        static_cast<SUUpdaterMBS *>(updater)->updaterWillRelaunchApplication();
    } catch (...) {
    }
}

}  // namespace sparkle
