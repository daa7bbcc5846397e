#include "Sparkle.h"

#include "SparkleUpdater.h"

#include <model/MoreFolders.h>

#include <QCoreApplication>

#include <memory>

namespace Sparkle {
namespace {

// The updater, from a successful Initialize to the end of the run.
std::unique_ptr<SparkleUpdater> myUpdater;

// The updater goes with the application object, while its windows are still there, so that
// the framework closes its own window and ends a running check.
void Release() { myUpdater.reset(); }

}  // namespace

bool Initialize() {
    if (myUpdater) return true;
    // Whatever goes wrong here, the application runs on without updates.
    try {
        const auto frameworks = model::MoreFolders::FrameworksFolder();
        if (!sparkle::SUUpdaterMBS::LoadFramework(framework::NotNil(frameworks).Child("Sparkle.framework"))) return false;
        myUpdater = std::make_unique<SparkleUpdater>();
        qAddPostRoutine(Release);
        return true;
    } catch (...) {
        return false;
    }
}

void CheckForUpdates(bool interactive) {
    if (!myUpdater) return;
    try {
        if (interactive)
            myUpdater->checkForUpdates();
        else
            myUpdater->checkForUpdatesInBackground();
    } catch (const sparkle::NSExceptionMBS &) {
        // The framework refused; the check is dropped without a message.
    }
}

}  // namespace Sparkle
