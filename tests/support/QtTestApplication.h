// The Qt application object of a test program, for tests of widgets and of Qt's main loop.
#pragma once

class QApplication;

namespace testsupport {

// Made on first use under the program's own name; it lives until the program ends.
QApplication &QtTestApplication();

}  // namespace testsupport
