// The Recover page's record in the window's page panel: its default size holds the deleted-item
// list; the size the user gives it is kept in the preferences and comes back at the next start.
// The first time it is shown in a larger window the list grows and the controls below and
// right of it move, and from then on they follow the window.
#pragma once

#include "controls/PageSettings.h"

namespace mainwindow {

class MainRecoverPage : public controls::PageSettings {
public:
    MainRecoverPage();
    // Records the window's size, and stores it in the preferences.
    void Update() override;

protected:
    void Event_LockControls() override;
};

}  // namespace mainwindow
