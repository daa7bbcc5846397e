/*
 * Fits a settings page's controls to its panel's window, measuring against the window size read at
 * construction. ResizeControl and MoveControl shift controls by the growth since then.
 * ShowControls schedules LockControls through a one-shot timer, which then shows the window.
 */
#include "PageSettings.h"

#include "AKCore.h"
#include "Anchors.h"
#include "LockControlsTimer.h"

#include <QAbstractItemView>
#include <QGroupBox>

namespace controls {

PageSettings::PageSettings(SettingsPanel *panel) : myPanel(panel) {
    // The panel must be given: the default size is read from its window here.
    myDefaultWidth = Window()->width();
    myDefaultHeight = Window()->height();
}

PageSettings::~PageSettings() { Destructor(); }

QWidget *PageSettings::Window() const { return myPanel ? myPanel->window() : nullptr; }

void PageSettings::Update() {
    if (!Window()) return;
    myCurrentWidth = Window()->width();
    myCurrentHeight = Window()->height();
}

void PageSettings::ResizeControl(QWidget *control) {
    if (!Window()) return;
    Rect rect = AKCore::ContentRect(control);
    // With a default of 600 by 400 and a window of 700 by 450, a 200 by 100 control becomes 300 by
    // 150.
    rect.Height += Window()->height() - myDefaultHeight;
    rect.Width += Window()->width() - myDefaultWidth;
    AKCore::SetContentRect(control, rect);
    // Only lists and group boxes grow downwards with the window; everything grows sideways.
    const bool tall = qobject_cast<QAbstractItemView *>(control) || qobject_cast<QGroupBox *>(control);
    SetAnchors(control, {.Left = true, .Top = tall, .Right = true, .Bottom = tall});
}

void PageSettings::MoveControl(QWidget *control) {
    if (!Window()) return;
    const Anchors anchors = GetAnchors(control);
    Rect rect = AKCore::ContentRect(control);
    // A control with default anchors stays; one not anchored left moves by the window's growth in
    // width.
    if (!anchors.Top) rect.Top += Window()->height() - myDefaultHeight;
    if (!anchors.Left) rect.Left += Window()->width() - myDefaultWidth;
    AKCore::SetContentRect(control, rect);
}

void PageSettings::LockControls() {
    Event_LockControls();
    if (Window() && !Window()->isVisible()) Window()->show();
}

void PageSettings::HideControls() { Event_HideControls(); }

void PageSettings::ShowControls() {
    Event_ShowControls();
    StartLockTimer();
}

void PageSettings::StartLockTimer() { myTimer.Reset(new LockControlsTimer(this)); }

void PageSettings::Destructor() { myTimer.Reset(); }

int32_t PageSettings::GetIdealHeight(const QWidget *control) {
    const Rect rect = AKCore::ContentRect(control);
    // The control's bottom edge plus a 20-pixel margin: a Top of 30 and a Height of 100 give 150.
    return rect.Top + rect.Height + 20;
}

int32_t PageSettings::GetIdealWidth(const QWidget *control) {
    const Rect rect = AKCore::ContentRect(control);
    return rect.Left + rect.Width + 20;
}

}  // namespace controls
