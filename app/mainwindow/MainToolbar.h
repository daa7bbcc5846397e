// The main window's toolbar: a toggle button for each of the three pages, Protect, Recover and
// Preferences, with a space before the last. Only one button is pushed at a time; the window
// handles the toolbar's actionTriggered and pushes the button of the page shown. Tab reaches
// the buttons and Space presses them.
#pragma once

#include <QToolBar>

#include <cstdint>

class QAction;

namespace mainwindow {

class MainToolbar : public QToolBar {
    Q_OBJECT

public:
    explicit MainToolbar(QWidget *parent = nullptr);

    QAction *ProtectItem = nullptr;
    QAction *RecoverItem = nullptr;
    QAction *SpaceItem = nullptr;
    QAction *PreferencesItem = nullptr;

    // The button of page 0, 1 or 2; null for any other.
    QAction *PageItem(int32_t page) const;
};

}  // namespace mainwindow
