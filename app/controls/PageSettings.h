// The record of one page of a SettingsPanel: the page's default size (its smallest window
// size and the size its controls are laid out for), its current window size, whether its
// width and height are fixed, and fitting its controls to the window once it is shown. Page
// classes derive from it and handle its events by overriding Event_LockControls,
// Event_HideControls and Event_ShowControls.
#pragma once

#include "ReleasedLater.h"
#include "SettingsPanel.h"

#include <QPointer>

#include <cstdint>

class QWidget;

namespace controls {

class LockControlsTimer;

class PageSettings {
public:
    // Bound to the panel; the window's present size becomes the default size.
    explicit PageSettings(SettingsPanel *panel);
    virtual ~PageSettings();
    PageSettings(const PageSettings &) = delete;
    PageSettings &operator=(const PageSettings &) = delete;

    int32_t PageHeight() const { return myCurrentHeight; }
    void SetPageHeight(int32_t value) { myCurrentHeight = value; }
    int32_t PageWidth() const { return myCurrentWidth; }
    void SetPageWidth(int32_t value) { myCurrentWidth = value; }
    bool LockWidth() const { return myLockWidth; }
    void SetLockWidth(bool value) { myLockWidth = value; }
    bool LockHeight() const { return myLockHeight; }
    void SetLockHeight(bool value) { myLockHeight = value; }
    int32_t DefaultHeight() const { return myDefaultHeight; }
    void SetDefaultHeight(int32_t value) { myDefaultHeight = value; }
    int32_t DefaultWidth() const { return myDefaultWidth; }
    void SetDefaultWidth(int32_t value) { myDefaultWidth = value; }

    // Takes the window's present size as the page's size; a page class may extend it.
    virtual void Update();
    // Stretches a control by the window's excess over the default size and anchors it left
    // and right (list boxes and group boxes also top and bottom).
    void ResizeControl(QWidget *control);
    // Moves a control not anchored top down, and one not anchored left right, by the excess.
    void MoveControl(QWidget *control);
    // Raises LockControls, then shows the window when it is hidden.
    void LockControls();
    void HideControls();
    // Raises ShowControls, then fits the controls 1 ms later.
    void ShowControls();
    void StartLockTimer();
    // Stops a pending fitting; harmless when called again.
    void Destructor();

    // A control's top plus height plus 20, and left plus width plus 20, in window coordinates:
    // the default size that leaves 20 pixels below and right of the control.
    static int32_t GetIdealHeight(const QWidget *control);
    static int32_t GetIdealWidth(const QWidget *control);

protected:
    QWidget *Window() const;
    // Fit the page's controls to the window.
    virtual void Event_LockControls() {}
    // An animated switch to this page begins; the window still has the previous page's size.
    virtual void Event_HideControls() {}
    // The window has reached this page's size.
    virtual void Event_ShowControls() {}

private:
    bool myLockHeight = false;
    bool myLockWidth = false;
    int32_t myCurrentWidth = 0;
    int32_t myCurrentHeight = 0;
    int32_t myDefaultHeight = 0;
    int32_t myDefaultWidth = 0;
    QPointer<SettingsPanel> myPanel;
    ReleasedLater<LockControlsTimer> myTimer;
};

}  // namespace controls
