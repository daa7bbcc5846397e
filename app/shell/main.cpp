// Trovemark: the window in which the user turns Trash protection on and off, sets it up for
// each volume and sends deleted items back to the Trash.
#include "App.h"
#include "MainWindow.h"

#include <MainWin.h>
#include <controls/AKCore.h>

#include <QtGlobal>

#include <cstdio>

int main(int argc, char *argv[]) {
    // The animation kit's module state has its values before the GUI starts.
    controls::AKCore::SetFPS(32);
    // No log; but a program that cannot go on says why before it ends.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    shell::SetMainWinFactory([] { return &mainwindow::MainWin::Shared(); });
    shell::App app(argc, argv);
    return app.Run();
}
