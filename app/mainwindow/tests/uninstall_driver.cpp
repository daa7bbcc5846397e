// The uninstall as the application runs it, from inside a copy of the application bundle
// (Contents/MacOS), where the tests put this program:
//   uninstall_driver verify        prints the bundle that may be moved to the Trash, or "none"
//   uninstall_driver start-agent   starts the agent of the bundle as the main window does
//   uninstall_driver uninstall     shows the sheet on a window standing for the main window,
//                                  presses Uninstall, answers the message; prints what it saw
#include "UninstallSheet.h"

#include "SheetTestSupport.h"

#include "model/TrovemarkAgent.h"

#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

int Verify() {
    const auto bundle = mainwindow::UninstallSheet::VerifiedBundle();
    std::printf("%s\n", bundle ? bundle->NativePath().c_str() : "none");
    return 0;
}

int StartAgent() {
    // The agent outlives this program: it must not hold the test's pipe open.
    const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(nothing, STDOUT_FILENO);
    dup2(nothing, STDERR_FILENO);
    model::TrovemarkAgent::Start();
    for (int tries = 0; tries < 250 && !model::TrovemarkAgent::IsRunning(); ++tries) QThread::msleep(20);
    return model::TrovemarkAgent::IsRunning() ? 0 : 1;
}

int Uninstall() {
    QWidget window;
    window.setObjectName("MainWin");
    window.resize(420, 448);
    window.show();
    mainwindow::UninstallSheet::Shared().ShowWithin(&window);
    sheettest::MessageAnswerer messages;
    sheettest::WhenShown([] { mainwindow::UninstallSheet::Shared().UninstallButton()->click(); });
    const int status = QApplication::exec();
    for (const QString &text : messages.Texts()) std::printf("message: %s\n", text.toUtf8().replace('\n', "|").constData());
    std::printf("window hidden: %s\n", window.isVisible() ? "no" : "yes");
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    if (std::strcmp(argv[1], "verify") == 0) return Verify();
    // As the application's: made in main and gone before the program's own exit.
    QApplication application(argc, argv);
    if (std::strcmp(argv[1], "start-agent") == 0) return StartAgent();
    if (std::strcmp(argv[1], "uninstall") == 0) return Uninstall();
    return 2;
}
