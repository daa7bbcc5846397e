// The framework's C entry points. Nothing unwinds through them: an error ends in the answer
// null, false or nothing.
#include "BundleInfo.h"
#include "Updater.h"

#include <Sparkle/SUUpdater.h>

#include <CoreFoundation/CFURL.h>

#include <QApplication>
#include <QThread>

#include <cstring>
#include <vector>

// SUUpdater is the handle type of the C interface. It derives from Updater and takes its
// constructors, so the entry points can create and delete updaters under that name.
struct SUUpdater : sparkle::Updater {
    using Updater::Updater;
};

namespace {

// The updater's windows and network need the Qt application object, on its own thread.
bool OnApplicationThread() {
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    return application && QThread::currentThread() == application->thread();
}

// Runs the work only on the application's thread and turns any exception into the fallback. A C
// caller therefore gets otherwise (null or 0) for a call from another thread or one that threw.
template <class Result, class Work> Result Guarded(Result otherwise, Work &&work) {
    try {
        return OnApplicationThread() ? work() : otherwise;
    } catch (...) {
        return otherwise;
    }
}

// The void form wraps the work in a lambda that returns 0, so calls without a result get the same
// thread check and catch-all.
template <class Work> void Guarded(Work &&work) {
    Guarded(0, [&] {
        work();
        return 0;
    });
}

// A null bundle gives a null updater rather than one with empty settings.
SUUpdater *Create(CFBundleRef bundle) { return bundle ? new SUUpdater(sparkle::InfoOf(bundle)) : nullptr; }

}  // namespace

SUUpdater *SUUpdaterCreate(void) {
    return Guarded<SUUpdater *>(nullptr, [] { return Create(CFBundleGetMainBundle()); });
}

SUUpdater *SUUpdaterCreateForBundle(const char *bundlePath) {
    return Guarded<SUUpdater *>(nullptr, [bundlePath]() -> SUUpdater * {
        if (!bundlePath) return nullptr;
        // The final true marks the path as a directory. The bundle is released right after Create,
        // because the updater keeps only the BundleInfo values copied out of it.
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8 *>(bundlePath), CFIndex(std::strlen(bundlePath)), true);
        if (!url) return nullptr;
        CFBundleRef bundle = CFBundleCreate(nullptr, url);
        CFRelease(url);
        SUUpdater *updater = Create(bundle);
        if (bundle) CFRelease(bundle);
        return updater;
    });
}

void SUUpdaterRelease(SUUpdater *updater) {
    Guarded([updater] { delete updater; });
}

void SUUpdaterSetWillRelaunchCallback(SUUpdater *updater, SUUpdaterWillRelaunchCallback callback,
                                               void *context) {
    Guarded([=] {
        if (updater) updater->SetWillRelaunch(callback, context);
    });
}

void SUUpdaterCheckForUpdates(SUUpdater *updater) {
    Guarded([updater] {
        if (updater) updater->Check(true);
    });
}

void SUUpdaterCheckForUpdatesInBackground(SUUpdater *updater) {
    Guarded([updater] {
        if (updater) updater->Check(false);
    });
}

int SUUpdaterUpdateInProgress(SUUpdater *updater) {
    return Guarded(0, [updater] { return updater && updater->InProgress() ? 1 : 0; });
}

void SUUpdaterSetTimeoutForTesting(SUUpdater *updater, int milliseconds) {
    Guarded([=] {
        // A zero or negative time is ignored, and the previous timeout (30000 ms unless changed)
        // stays.
        if (updater && milliseconds > 0) updater->SetTimeout(milliseconds);
    });
}

void SUUpdaterWillRelaunchForTesting(void) {
    Guarded([] {
        // A handler may release updaters: the list is taken first.
        const std::vector<sparkle::Updater *> updaters(sparkle::Updater::All().begin(), sparkle::Updater::All().end());
        for (sparkle::Updater *updater : updaters)
            if (sparkle::Updater::All().count(updater)) updater->WillRelaunch();
    });
}
