/*
 * Sets the Recover page's default size from the detail line and the deleted-item list. It brings
 * back a size kept in the preferences. Each Update stores the page's current size again. On the
 * first locking, the list grows and the controls under and right of it move, so from then on they
 * follow the window.
 */
#include "MainRecoverPage.h"

#include "Listbox.h"
#include "MainWin.h"
#include "PageAnchors.h"

#include "controls/ButtonCanvas.h"
#include "controls/PillButton.h"
#include "shell/Preferences.h"

#include <QLabel>
#include <QProgressBar>

namespace mainwindow {

namespace Preferences = shell::Preferences;

MainRecoverPage::MainRecoverPage() : PageSettings(MainWin::Shared().Panel()) {
    const QLabel *detail = MainWin::Shared().DeletedDetail();
    // Only 10 below the detail line, where the other pages leave 20.
    SetDefaultHeight(GetIdealHeight(detail) - 10);
    SetDefaultWidth(GetIdealWidth(MainWin::Shared().ItemBox()));
    // A stored value of zero or less means no size was kept, so the fitted default stays for that
    // dimension.
    if (Preferences::RecoverPageHeight() > 0) SetPageHeight(Preferences::RecoverPageHeight());
    if (Preferences::RecoverPageWidth() > 0) SetPageWidth(Preferences::RecoverPageWidth());
}

void MainRecoverPage::Update() {
    // The base Update runs first, so PageWidth and PageHeight already hold the new size when it is
    // written to the preferences.
    PageSettings::Update();
    Preferences::SetRecoverPageWidth(PageWidth());
    Preferences::SetRecoverPageHeight(PageHeight());
}

// Once per run: the detail line's bottom anchor, set here, tells that it was done.
void MainRecoverPage::Event_LockControls() {
    MainWin &window = MainWin::Shared();
    if (controls::GetAnchors(window.DeletedDetail()).Bottom) return;
    ResizeControl(window.ItemBox());
    QWidget *const moved[] = {window.DeletedDetail(), window.RecoverButton(), window.SearchWheel(),
                              window.SearchLabel(),   window.CountLabel(),    window.RefreshButton()};
    for (QWidget *control : moved) MoveControl(control);
    // Only the detail line and the button keep their distance to the bottom edge; the search strip
    // controls stay near the top.
    SetAnchor(window.DeletedDetail(), &controls::Anchors::Bottom, true);
    SetAnchor(window.RecoverButton(), &controls::Anchors::Bottom, true);
    // Every moved control except the detail line keeps its distance to the right edge; the detail
    // line already stretches between left and right from its creation.
    for (QWidget *control : moved)
        if (control != window.DeletedDetail()) SetAnchor(control, &controls::Anchors::Right, true);
}

}  // namespace mainwindow
