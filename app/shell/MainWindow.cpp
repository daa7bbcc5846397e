#include "MainWindow.h"

#include "MenuBar1.h"

#include <Errors.h>

#include <QMainWindow>
#include <QPointer>

namespace shell {
namespace {

std::function<MainWindow *()> gFactory;
MainWindow *gWindow = nullptr;
QPointer<QMainWindow> gAlive;  // null once the window is gone

}  // namespace

MainWindow &MainWin() {
    if (!gAlive) {
        if (!gFactory) throw framework::NilObjectException();
        gWindow = gFactory();
        gAlive = &gWindow->Window();
        // The application's menu bar lives in the main window.
        gAlive->setMenuBar(&MenuBar1::Shared());
    }
    return *gWindow;
}

void SetMainWinFactory(std::function<MainWindow *()> factory) { gFactory = std::move(factory); }

}  // namespace shell
