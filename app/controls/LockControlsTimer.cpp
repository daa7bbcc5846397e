/*
 * Fires once, 1 millisecond after construction, and calls LockControls on its page unless Release
 * came first.
 */
#include "LockControlsTimer.h"

#include "PageSettings.h"

namespace controls {

LockControlsTimer::LockControlsTimer(PageSettings *parent) : myParent(parent) {
    connect(this, &QTimer::timeout, this, &LockControlsTimer::Event_Action);
    setSingleShot(true);
    start(1);
}

void LockControlsTimer::Release() {
    myParent = nullptr;
    stop();
}

void LockControlsTimer::Event_Action() {
    // Cleared before the call, so the page is never called twice.
    PageSettings *page = std::exchange(myParent, nullptr);
    if (page) page->LockControls();
}

}  // namespace controls
