// The Preferences page's record in the window's page panel: a fixed size that holds its check
// boxes and sound menu; the window cannot be resized on this page.
#pragma once

#include "controls/PageSettings.h"

namespace mainwindow {

class MainPreferencesPage : public controls::PageSettings {
public:
    MainPreferencesPage();
};

}  // namespace mainwindow
