// The one-shot timer that fits a page's controls 1 millisecond after the page was shown. It
// calls its page only while it holds one: Release (or having fired) lets the page go.
#pragma once

#include <QTimer>

namespace controls {

class PageSettings;

class LockControlsTimer : public QTimer {
    Q_OBJECT

public:
    explicit LockControlsTimer(PageSettings *parent);

    // Forgets the page and stops; the timer then never calls it.
    void Release();

private:
    void Event_Action();

    PageSettings *myParent;
};

}  // namespace controls
