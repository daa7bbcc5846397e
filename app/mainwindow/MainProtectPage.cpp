#include "MainProtectPage.h"

#include "Listbox.h"
#include "MainWin.h"
#include "PageAnchors.h"

#include "controls/PillButton.h"

#include <QGroupBox>

namespace mainwindow {

MainProtectPage::MainProtectPage() : PageSettings(MainWin::Shared().Panel()) {
    SetDefaultHeight(GetIdealHeight(MainWin::Shared().VolumeBox()));
    SetDefaultWidth(GetIdealWidth(MainWin::Shared().StatusBox()));
}

// Once per run: the volume list's bottom anchor, set here, tells that it was done.
void MainProtectPage::Event_LockControls() {
    MainWin &window = MainWin::Shared();
    if (controls::GetAnchors(window.VolumeBox()).Bottom) return;
    ResizeControl(window.StatusBox());
    ResizeControl(window.VolumeBox());
    MoveControl(window.StatusButton());
    SetAnchor(window.StatusButton(), &controls::Anchors::Right, true);
    // The status box stretches in width only.
    SetAnchor(window.StatusBox(), &controls::Anchors::Bottom, false);
}

}  // namespace mainwindow
