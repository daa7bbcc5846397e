// No update framework is bound yet: there is never an updater.
#include "Sparkle.h"

namespace Sparkle {

bool Initialize() { return false; }

void CheckForUpdates(bool) {}

}  // namespace Sparkle
