// The animation kit's frame timer: every 10 milliseconds while a task runs, its Action starts,
// advances and completes the listed tasks.
#pragma once

#include <QTimer>

namespace controls {

class AKTimer : public QTimer {
    Q_OBJECT

public:
    AKTimer();

    // One tick of the frame loop; tests call it to drive the kit tick by tick.
    void Action();

private:
    static void FramePass();
    static void CompletionPass();
};

}  // namespace controls
