// The Protect page's behaviour comes here: protection status, volume list, uninstall sheet.
#include "MainWin.h"

#include "UninstallSheet.h"

namespace mainwindow {

void MainWin::StatusBall_Open(controls::StatusCanvas *) {}
void MainWin::StatusButton_Open(controls::PillButton *) {}
bool MainWin::StatusButton_ButtonAction(controls::PillButton *) { return false; }
bool MainWin::VolumeBox_CellTextPaint(Listbox *, QPainter *, int32_t, int32_t, int32_t, int32_t) { return false; }
bool MainWin::VolumeBox_CellBackgroundPaint(Listbox *, QPainter *, int32_t, int32_t) { return false; }
void MainWin::VolumeBox_DoubleClick(Listbox *) {}
bool MainWin::VolumeBox_KeyDown(Listbox *, const QString &) { return false; }
void MainWin::VolumeBox_Open(Listbox *) {}
void MainWin::StatusRefreshTimer_Action(QTimer *) {}
void MainWin::VolumeRefreshTimer_Action(QTimer *) {}

void MainWin::HandleAgentReady() {}
void MainWin::HandleVolumeMounted() {}
void MainWin::HandleVolumeUnmounted() {}
void MainWin::HandleAgentLaunched() {}
void MainWin::HandleAgentQuitting() {}
void MainWin::HandleAgentKilled() {}
void MainWin::ShowUninstallSheet() { UninstallSheet::Shared().ShowWithin(this); }

void MainWin::RefreshVolumeList() {}
void MainWin::EditVolumeSettings() {}
void MainWin::RefreshAgentStatus() {}
void MainWin::ToggleAgentStatus(bool) {}
void MainWin::DisplayOptionsMenu() {}

}  // namespace mainwindow
