// What the application object asks of the main window: showing it, its page panel, its
// uninstall sheet and its menu bar's place, besides the agent's events that the model hands
// it. MainWin answers the window's single instance, made on the first request.
#pragma once

#include <model/MainWindowServices.h>

#include <cstdint>
#include <functional>

class QMainWindow;

namespace shell {

class MainWindow : public model::MainWindowServices {
public:
    // The window itself; the menu bar lives in it.
    virtual QMainWindow &Window() = 0;
    // Shows the window and brings it to the front.
    virtual void Show() = 0;
    // The page panel's PageIndex: shows that page and applies its size (0 Protect, 1 Recover,
    // 2 Preferences).
    virtual void SetPageIndex(int32_t page) = 0;
    // The page panel's value: shows that page, applied only when it differs from the one shown.
    virtual void SetPanelValue(int32_t page) = 0;
    virtual int32_t PanelValue() const = 0;
    // The uninstall sheet, attached to this window.
    virtual void ShowUninstallSheet() = 0;
};

// The main window, created on the first request; NilObjectException while no factory is set.
MainWindow &MainWin();
// How MainWin makes the window when there is none; the program sets it before it starts.
void SetMainWinFactory(std::function<MainWindow *()> factory);

}  // namespace shell
