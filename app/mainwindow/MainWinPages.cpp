// The window's pages and the ways between them: the toolbar, a page applied from any source,
// and what the window stores when it moves, is resized or is closed.
#include "MainWin.h"

#include "Listbox.h"
#include "MainToolbar.h"

#include "controls/SettingsPanel.h"
#include "shell/App.h"
#include "shell/Preferences.h"

#include <QAction>

namespace mainwindow {

namespace Preferences = shell::Preferences;

void MainWin::ToolbarButtons_Action(MainToolbar *toolbar, QAction *item) {
    item->setChecked(true);
    if (item == toolbar->ProtectItem) Panel()->SetValue(0);
    else if (item == toolbar->RecoverItem) Panel()->SetValue(1);
    else if (item == toolbar->PreferencesItem) Panel()->SetValue(2);
}

// Whatever switched the page: its button pushed (the toolbar lets go of the others), the
// focus in its list, and the page stored for the next start.
void MainWin::Panel_Change(controls::SettingsPanel *panel) {
    const int32_t page = panel->Value();
    MainToolbar *toolbar = ToolbarButtons();
    if (page == 0) {
        toolbar->ProtectItem->setChecked(true);
        VolumeBox()->setFocus();
    } else if (page == 1) {
        toolbar->RecoverItem->setChecked(true);
        ItemBox()->setFocus();
    } else if (page == 2) {
        toolbar->PreferencesItem->setChecked(true);
    }
    Preferences::SetMainPageIndex(page);
}

void MainWin::Event_Moved() {
    Preferences::SetMainWinLeft(geometry().x());
    Preferences::SetMainWinTop(geometry().y());
}

void MainWin::Event_Resized() { Panel()->UpdatePageSize(); }

// The application never runs without its main window: the user's close quits it.
bool MainWin::Event_CancelClose(bool appQuitting) {
    if (!appQuitting) shell::App::Quit();
    return false;
}

}  // namespace mainwindow
