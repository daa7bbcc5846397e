// The application's updater: before the update framework relaunches the application, every
// agent is ended and its login item removed, so that protection stays off until the user
// starts it again in the main window.
#pragma once

#include <SUUpdaterMBS.h>

namespace Sparkle {

class SparkleUpdater : public sparkle::SUUpdaterMBS {
protected:
    void updaterWillRelaunchApplication() override;
};

}  // namespace Sparkle
