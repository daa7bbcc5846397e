#include "AgentWatch.h"

#include "model/TrovemarkAgent.h"
#include "shell/App.h"

#include <QEvent>
#include <QWidget>

namespace mainwindow {

namespace {

// Seldom enough to cost nothing a user would see, often enough that the status is not wrong for long.
constexpr int kLookPeriod = 3000;

}  // namespace

AgentWatch::AgentWatch(QWidget *status) : myAgentOnBus(model::TrovemarkAgent::IsOnBus()) {
    myLookTimer.setInterval(kLookPeriod);
    connect(&myLookTimer, &QTimer::timeout, this, &AgentWatch::Look);
    // A minimised window's widgets get hide events too, though they count as visible still.
    status->installEventFilter(this);
    myStatusShown = status->isVisible();
    // The bus calls from GLib, outside Qt's own error handling.
    myBusWatch = model::TrovemarkAgent::WatchAgent([this](bool onBus) {
        shell::App::Guarded([&] {
            myAgentOnBus = onBus;
            emit CameOrWent();
            Follow();
        });
    });
    Follow();
}

AgentWatch::~AgentWatch() { model::TrovemarkAgent::StopWatchingAgent(myBusWatch); }

bool AgentWatch::eventFilter(QObject *, QEvent *event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        myStatusShown = event->type() == QEvent::Show;
        Follow();
    }
    return false;
}

void AgentWatch::Follow() {
    const bool look = myStatusShown && !myAgentOnBus;
    if (look == myLookTimer.isActive()) return;
    if (!look) return myLookTimer.stop();
    myLookTimer.start();
    emit Look();
}

}  // namespace mainwindow
