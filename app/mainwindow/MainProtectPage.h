// The Protect page's record in the window's page panel: its default size holds the status box
// and the volume list; the first time it is shown in a larger window the two grow and the
// status button moves with the box's right edge, and from then on they follow the window.
#pragma once

#include "controls/PageSettings.h"

namespace mainwindow {

class MainProtectPage : public controls::PageSettings {
public:
    MainProtectPage();

protected:
    void Event_LockControls() override;
};

}  // namespace mainwindow
