// The main window: one page panel with the Protect, Recover and Preferences pages, picked in
// the window's toolbar. There is one window, made on the first call of Shared; everything
// else reaches it through Shared and holds no reference to it.
//
// The 25 controls and 4 timers are built once, in a fixed order, each under its name; an
// accessor named after a control finds it by that name at each call (no field holds a
// control). A control's event is handled by the operation named after the control and the
// event (SoundMenu_Change), which receives the control first.
//
// Where each part of the window's behaviour lives:
//   MainWin.cpp             the frame: construction, accessors, bindings, window events
//   MainWinPages.cpp        moving, resizing and closing, the toolbar and page changes
//   MainWinOpening.cpp      the opening (Event_Open)
//   MainWinPreferences.cpp  the Preferences page's controls
//   MainWinProtect.cpp      protection status, volume list, uninstall sheet
//   MainWinRecover.cpp      deleted-item search and list, recovery
#pragma once

#include "shell/MainWindow.h"

#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPainter;
class QProgressBar;
class QTimer;

namespace framework {
class FileItem;
}
namespace model {
class DeletedItem;
class DeletedSearch;
}  // namespace model
namespace controls {
class ButtonCanvas;
class PillButton;
class SettingsPanel;
class StatusCanvas;
}  // namespace controls

namespace mainwindow {

class AgentWatch;
class Listbox;
class MainToolbar;
class RecoverDeleteTask;
class RecoverTrashTask;
class VolumeEvents;

class MainWin final : public QMainWindow, public shell::MainWindow {
    Q_OBJECT

public:
    // The window, made on the first call; never null.
    static MainWin &Shared();
    ~MainWin() override;

    // What the application object asks of the window.
    QMainWindow &Window() override { return *this; }
    void Show() override;
    void SetPageIndex(int32_t page) override;
    void SetPanelValue(int32_t page) override;
    int32_t PanelValue() const override;
    void ShowUninstallSheet() override;

    // The first showing runs the controls' Open handling and then Event_Open.
    void setVisible(bool visible) override;

    // The controls and timers, in the order they are built.
    controls::SettingsPanel *Panel() const;
    QGroupBox *StatusBox() const;
    controls::StatusCanvas *StatusBall() const;
    QLabel *StatusLabel() const;
    controls::PillButton *StatusButton() const;
    QLabel *StatusDetail() const;
    QLabel *ProtectionLabel() const;
    QLabel *ProtectionDetail() const;
    Listbox *VolumeBox() const;
    Listbox *ItemBox() const;
    QLabel *DeletedLabel() const;
    QProgressBar *SearchWheel() const;
    QLabel *SearchLabel() const;
    QCheckBox *UpdatesBox() const;
    QCheckBox *StatusIconBox() const;
    QLabel *DeletedDetail() const;
    QLabel *GeneralLabel() const;
    controls::PillButton *RecoverButton() const;
    QLabel *RecoveryLabel() const;
    QCheckBox *RevealBox() const;
    QCheckBox *SoundBox() const;
    QComboBox *SoundMenu() const;
    MainToolbar *ToolbarButtons() const;
    QLabel *CountLabel() const;
    controls::ButtonCanvas *RefreshButton() const;
    QTimer *StatusRefreshTimer() const;
    QTimer *AgentReadyTimer() const;
    QTimer *VolumeRefreshTimer() const;
    QTimer *SearchCompletedTimer() const;

    // The controls' handlers, by control in the order they are built.
    void Panel_Change(controls::SettingsPanel *panel);
    void StatusBall_Open(controls::StatusCanvas *ball);
    void StatusButton_Open(controls::PillButton *button);
    bool StatusButton_ButtonAction(controls::PillButton *button);
    bool VolumeBox_CellTextPaint(Listbox *box, QPainter *g, int32_t row, int32_t column, int32_t x, int32_t y);
    bool VolumeBox_CellBackgroundPaint(Listbox *box, QPainter *g, int32_t row, int32_t column);
    void VolumeBox_DoubleClick(Listbox *box);
    bool VolumeBox_KeyDown(Listbox *box, const QString &key);
    void VolumeBox_Open(Listbox *box);
    bool ItemBox_CellBackgroundPaint(Listbox *box, QPainter *g, int32_t row, int32_t column);
    bool ItemBox_CellTextPaint(Listbox *box, QPainter *g, int32_t row, int32_t column, int32_t x, int32_t y);
    bool ItemBox_CompareRows(Listbox *box, int32_t row1, int32_t row2, int32_t column, int32_t &result);
    bool ItemBox_SortColumn(Listbox *box, int32_t column);
    void ItemBox_DoubleClick(Listbox *box);
    void ItemBox_Change(Listbox *box);
    bool ItemBox_KeyDown(Listbox *box, const QString &key);
    void UpdatesBox_Action(QCheckBox *box);
    void StatusIconBox_Action(QCheckBox *box);
    void RecoverButton_Open(controls::PillButton *button);
    bool RecoverButton_ButtonAction(controls::PillButton *button);
    void RevealBox_Action(QCheckBox *box);
    void SoundBox_Action(QCheckBox *box);
    void SoundMenu_Change(QComboBox *menu);
    void ToolbarButtons_Action(MainToolbar *toolbar, QAction *item);
    void ToolbarButtons_Toggled(MainToolbar *toolbar, QAction *item, bool checked);
    void RefreshButton_Open(controls::ButtonCanvas *button);
    void RefreshButton_Action(controls::ButtonCanvas *button);
    void StatusRefreshTimer_Action(QTimer *timer);
    void AgentReadyTimer_Action(QTimer *timer);
    void VolumeRefreshTimer_Action(QTimer *timer);
    void SearchCompletedTimer_Action(QTimer *timer);

    // The window's own events.
    void Event_Open();
    void Event_Moved();
    // True keeps the window open; appQuitting is true when the application's quit closes it.
    bool Event_CancelClose(bool appQuitting);
    void Event_Resized();

    // Entry points for the agent's events, the volume events and the recovery tasks.
    void HandleAgentReady() override;
    void HandleVolumeMounted();
    void HandleVolumeUnmounted();
    void HandleAgentLaunched() override;
    void HandleAgentQuitting() override;
    void HandleAgentKilled() override;
    void HandleAgentCameOrWent();
    void HandleItemDeleted();
    void HandleItemTrashed(bool success);

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    MainWin();
    void Layout();
    void CreateControls();
    void _CreateControls0();
    // The control of that name and class among the window's; NilObjectException when none.
    template <class T> T *Control(const char *name) const;
    void FitAnchorsToShownSize();

    void RefreshVolumeList();
    void EditVolumeSettings();
    void RefreshAgentStatus();
    void ToggleAgentStatus(bool start);
    void LookAtAgent();
    void SearchForDeletedItems(bool agentReady);
    void RefreshDeletedItemList();
    void RecoverSelectedItems();
    void ShowInFinder(const std::shared_ptr<framework::FileItem> &item);
    void RecoverNextItem();
    void NoteItemStayed(const QString &reason);
    void DisplayOptionsMenu();
    void ShowStatusDetail(const QString &text);
    QString FormatBytes(double bytes);

    std::shared_ptr<VolumeEvents> myVolumeEvents;
    std::shared_ptr<AgentWatch> myAgentWatch;
    std::shared_ptr<model::DeletedSearch> myDeletedSearch;
    std::shared_ptr<model::DeletedItem> myCurrentItem;
    std::vector<std::shared_ptr<model::DeletedItem>> myRecoveryItems;
    std::shared_ptr<RecoverDeleteTask> myDeleteTask;
    std::shared_ptr<RecoverTrashTask> myTrashTask;
    QStringList myStayedItems;  // the run's items that could not go back, told at its end

    bool myOpened = false;
};

}  // namespace mainwindow
