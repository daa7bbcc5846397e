/*
 * Gives the Preferences page a default size fitted to the reveal check box, its lowest control,
 * and locks both width and height.
 */
#include "MainPreferencesPage.h"

#include "MainWin.h"

#include <QCheckBox>

namespace mainwindow {

MainPreferencesPage::MainPreferencesPage() : PageSettings(MainWin::Shared().Panel()) {
    SetDefaultHeight(GetIdealHeight(MainWin::Shared().RevealBox()));
    SetDefaultWidth(GetIdealWidth(MainWin::Shared().RevealBox()));
    SetLockWidth(true);
    SetLockHeight(true);
}

}  // namespace mainwindow
