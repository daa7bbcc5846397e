#include "StandInMainWin.h"

#include "App.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStackedWidget>

namespace shell {

StandInMainWin::StandInMainWin() {
    setObjectName("MainWin");
    setWindowTitle("Trovemark");
    // Qt deletes the window once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *panel = new QStackedWidget(this);
    panel->setObjectName("Panel");
    for (const char *page : {"Protect", "Recover", "Preferences"}) {
        auto *label = new QLabel(page, panel);
        label->setAlignment(Qt::AlignCenter);
        panel->addWidget(label);
    }
    setCentralWidget(panel);
    resize(420, 448);
}

void StandInMainWin::Show() {
    show();
    raise();
    activateWindow();
}

void StandInMainWin::SetPageIndex(int32_t page) { Panel()->setCurrentIndex(page); }

void StandInMainWin::SetPanelValue(int32_t page) {
    if (page != Panel()->currentIndex()) Panel()->setCurrentIndex(page);
}

int32_t StandInMainWin::PanelValue() const { return Panel()->currentIndex(); }

void StandInMainWin::closeEvent(QCloseEvent *event) {
    event->accept();
    App::Quit();
}

QStackedWidget *StandInMainWin::Panel() const { return findChild<QStackedWidget *>("Panel"); }

}  // namespace shell
