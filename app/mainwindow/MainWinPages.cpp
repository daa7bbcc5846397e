// The window's pages and the ways between them: the toolbar, a page applied from any source,
// and what the window stores when it moves, is resized or is closed.
#include "MainWin.h"

#include "Listbox.h"
#include "MainToolbar.h"

#include "controls/SettingsPanel.h"
#include "shell/App.h"
#include "shell/Preferences.h"

#include <QAction>
#include <QTimer>

namespace mainwindow {

namespace Preferences = shell::Preferences;

void MainWin::ToolbarButtons_Action(MainToolbar *toolbar, QAction *item) {
    item->setChecked(true);
    for (int32_t page = 0; page < 3; ++page)
        if (item == toolbar->PageItem(page)) Panel()->SetValue(page);
}

// A button checked or unchecked without a click (an assistive technology's Toggle sets the
// button alone, and no action is triggered): checked, its page follows; unchecked, the shown
// page's button is pushed again once the toggle is over, so one button is always pushed.
void MainWin::ToolbarButtons_Toggled(MainToolbar *toolbar, QAction *item, bool checked) {
    if (checked) return ToolbarButtons_Action(toolbar, item);
    QTimer::singleShot(0, this, [this, toolbar] {
        if (QAction *shown = toolbar->PageItem(Panel()->Value())) shown->setChecked(true);
    });
}

// Whatever switched the page: its button pushed (the toolbar lets go of the others), the
// focus in its list, and the page stored for the next start.
void MainWin::Panel_Change(controls::SettingsPanel *panel) {
    const int32_t page = panel->Value();
    if (QAction *item = ToolbarButtons()->PageItem(page)) item->setChecked(true);
    if (page == 0) VolumeBox()->setFocus();
    else if (page == 1) ItemBox()->setFocus();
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
