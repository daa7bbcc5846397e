// The smallest main window that lets the application run until the real one comes: a page
// panel of three empty pages and the menu bar. Closing it quits the application; it has no
// protection status to refresh and no uninstall sheet.
#pragma once

#include "MainWindow.h"

#include <QMainWindow>

class QStackedWidget;

namespace shell {

class StandInMainWin final : public QMainWindow, public MainWindow {
public:
    StandInMainWin();

    QMainWindow &Window() override { return *this; }
    void Show() override;
    void SetPageIndex(int32_t page) override;
    void SetPanelValue(int32_t page) override;
    int32_t PanelValue() const override;
    void ShowUninstallSheet() override {}

    void HandleAgentReady() override {}
    void HandleAgentLaunched() override {}
    void HandleAgentQuitting() override {}
    void HandleAgentKilled() override {}

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QStackedWidget *Panel() const;
};

}  // namespace shell
