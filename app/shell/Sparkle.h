// The update framework's binding: loads it once, keeps the one updater and starts checks.
#pragma once

namespace Sparkle {

// True when an updater exists afterwards. The framework, the bundle's
// Frameworks/Sparkle.framework, is loaded at most once per run; an error of any kind while
// loading it or making the updater answers false.
bool Initialize();
// A check with the update framework's own window (interactive) or without; nothing without
// an updater.
void CheckForUpdates(bool interactive);

}  // namespace Sparkle
