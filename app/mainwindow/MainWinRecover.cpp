// The Recover page's behaviour comes here: deleted-item search and list, recovery.
#include "MainWin.h"

namespace mainwindow {

bool MainWin::ItemBox_CellBackgroundPaint(Listbox *, QPainter *, int32_t, int32_t) { return false; }
bool MainWin::ItemBox_CellTextPaint(Listbox *, QPainter *, int32_t, int32_t, int32_t, int32_t) { return false; }
bool MainWin::ItemBox_CompareRows(Listbox *, int32_t, int32_t, int32_t, int32_t &) { return false; }
bool MainWin::ItemBox_SortColumn(Listbox *, int32_t) { return false; }
void MainWin::ItemBox_DoubleClick(Listbox *) {}
void MainWin::ItemBox_Change(Listbox *) {}
bool MainWin::ItemBox_KeyDown(Listbox *, const QString &) { return false; }
void MainWin::RecoverButton_Open(controls::PillButton *) {}
bool MainWin::RecoverButton_ButtonAction(controls::PillButton *) { return false; }
void MainWin::RefreshButton_Open(controls::ButtonCanvas *) {}
void MainWin::RefreshButton_Action(controls::ButtonCanvas *) {}
void MainWin::AgentReadyTimer_Action(QTimer *) {}
void MainWin::SearchCompletedTimer_Action(QTimer *) {}

void MainWin::HandleItemDeleted() {}
void MainWin::HandleItemTrashed(bool) {}

void MainWin::SearchForDeletedItems(bool) {}
void MainWin::RefreshDeletedItemList() {}
void MainWin::RecoverSelectedItems() {}
void MainWin::ShowInFinder(const std::shared_ptr<framework::FileItem> &) {}
void MainWin::RecoverNextItem() {}
QString MainWin::FormatBytes(double) { return {}; }

}  // namespace mainwindow
