// The update framework's binding: loads it once, keeps the one updater and starts checks.
#pragma once

namespace Sparkle {

// True when an updater exists afterwards.
bool Initialize();
// A check with the update framework's own windows (interactive) or without; nothing without
// an updater.
void CheckForUpdates(bool interactive);

}  // namespace Sparkle
