// Tells the main window when the agent may have come or gone without saying so (killed,
// crashed, started or quit in another session): at once when an agent of this session takes
// or loses its name on the bus, and every few seconds while the protection status is on
// screen and no agent of this session is on the bus, since only the process list shows an
// agent of another session. With one of this session on the bus, the bus tells of its end,
// and the status is On whatever other sessions do: nothing is looked at. The main window
// connects CameOrWent and Look to its own handlers.
#pragma once

#include <QObject>
#include <QTimer>

class QWidget;

namespace mainwindow {

class AgentWatch : public QObject {
    Q_OBJECT

public:
    // `status` is on screen while it is shown: its page is the one shown and the window is
    // neither hidden nor minimised.
    explicit AgentWatch(QWidget *status);
    ~AgentWatch() override;

signals:
    // An agent of this session came or went.
    void CameOrWent();
    // Time to look at the process list: as the looking begins, then every few seconds.
    void Look();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Looks while the status is on screen and no agent of this session is on the bus.
    void Follow();

    QTimer myLookTimer;
    unsigned myBusWatch = 0;
    bool myStatusShown = false;
    bool myAgentOnBus = false;
};

}  // namespace mainwindow
