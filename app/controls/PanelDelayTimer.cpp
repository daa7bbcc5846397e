/*
 * Runs one deferred panel call: HandleSizeChange after 50 ms, or HandleAnimationTask after 1 ms.
 * The panel is taken and cleared before the call, so each timer calls it at most once.
 */
#include "PanelDelayTimer.h"

#include "SettingsPanel.h"

namespace controls {

PanelDelayTimer::PanelDelayTimer(SettingsPanel *panel, bool sizeChange)
    : myPanel(panel), mySizeChange(sizeChange) {
    connect(this, &QTimer::timeout, this, &PanelDelayTimer::Event_Action);
    setSingleShot(true);
    start(sizeChange ? 50 : 1);
}

void PanelDelayTimer::Release() {
    myPanel = nullptr;
    stop();
}

void PanelDelayTimer::Event_Action() {
    SettingsPanel *panel = std::exchange(myPanel, nullptr);
    if (!panel) return;
    if (mySizeChange) panel->HandleSizeChange();
    else panel->HandleAnimationTask();
}

}  // namespace controls
