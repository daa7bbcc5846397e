/*
 * Holds the sheet tests' helpers: starting the Qt application with the bundle's resources, a timer
 * that answers modal message boxes, a zero-delay action, and a key press followed by its release.
 */
#include "SheetTestSupport.h"

#include "QtTestApplication.h"

#include <shell/Pictures.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>

namespace sheettest {

void StartApplication() {
    testsupport::QtTestApplication();
    shell::testing::UseResourcesFolder(TM_BUNDLE_DIR "/Contents/Resources");
}

// Every 10 ms the timer looks at the active modal widget; a visible QMessageBox has its texts
// noted (the text alone when the informative text is empty) and is closed with Ok, which lets the
// modal loop that opened it return.
MessageAnswerer::MessageAnswerer() {
    myTimer.setInterval(10);
    QObject::connect(&myTimer, &QTimer::timeout, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        myTexts.push_back(box->informativeText().isEmpty() ? box->text() : box->text() + "\n\n" + box->informativeText());
        box->done(QMessageBox::Ok);
    });
    myTimer.start();
}

// A zero-delay single shot fires from the next event loop that runs, so when it is queued before a
// sheet's blocking call, the action runs inside that sheet's own loop.
void WhenShown(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }

void Press(QWidget *widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

}  // namespace sheettest
