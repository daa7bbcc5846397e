/*
 * Ends every agent through the model just before the update framework relaunches the application.
 */
#include "SparkleUpdater.h"

#include <model/TrovemarkAgent.h>

namespace Sparkle {

void SparkleUpdater::updaterWillRelaunchApplication() { model::TrovemarkAgent::KillAllAgents(); }

}  // namespace Sparkle
