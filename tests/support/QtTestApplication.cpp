#include "QtTestApplication.h"

#include <QApplication>

#include <errno.h>

namespace testsupport {

QApplication &QtTestApplication() {
    // QApplication keeps argc and argv by reference: both outlive it.
    static int argc = 1;
    static char *argv[] = {program_invocation_name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

}  // namespace testsupport
