#include "QtTestApplication.h"

#include <QApplication>
#include <QPointingDevice>

#include <errno.h>

namespace testsupport {

QApplication &QtTestApplication() {
    // QApplication keeps argc and argv by reference: both outlive it.
    // Qt's device list must outlive the application, whose destructor still reaches it: as
    // statics are destroyed in reverse, it has to exist first.
    if (!QCoreApplication::instance()) QPointingDevice::primaryPointingDevice();
    static int argc = 1;
    static char *argv[] = {program_invocation_name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

}  // namespace testsupport
