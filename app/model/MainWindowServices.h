// What the model asks of the main window: its handlers of the agent's events. MainWin answers
// the window's single instance through the accessor that the main window installs; until one
// is installed a stand-in that does nothing answers, so the model runs without the window.
#pragma once

#include <functional>

namespace model {

class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;

    // "redy": a requested scan is over; searches at once while the agent-ready wait is armed.
    virtual void HandleAgentReady() = 0;
    // "hllo": the agent has launched; the protection status is shown again after 1 second.
    virtual void HandleAgentLaunched() = 0;
    // "gbye": the agent is quitting; the protection status is shown again after 2 seconds.
    virtual void HandleAgentQuitting() = 0;
    // Every agent was killed; the protection status is shown again after 1 second.
    virtual void HandleAgentKilled() = 0;
};

// The main window, created on the first request; never nil.
MainWindowServices &MainWin();

// The accessor that answers the main window, creating it when there is none; an empty one
// brings the stand-in back.
void SetMainWinAccessor(std::function<MainWindowServices &()> accessor);

}  // namespace model
