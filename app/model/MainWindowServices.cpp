#include "MainWindowServices.h"

namespace model {

namespace {

// Stands for the main window until it exists: there is no status to show yet.
class StandInMainWin final : public MainWindowServices {
public:
    void HandleAgentReady() override {}
    void HandleAgentLaunched() override {}
    void HandleAgentQuitting() override {}
    void HandleAgentKilled() override {}
};

std::function<MainWindowServices &()> &Accessor() {
    static std::function<MainWindowServices &()> accessor;
    return accessor;
}

}  // namespace

MainWindowServices &MainWin() {
    static StandInMainWin standIn;
    return Accessor() ? Accessor()() : standIn;
}

void SetMainWinAccessor(std::function<MainWindowServices &()> accessor) { Accessor() = std::move(accessor); }

}  // namespace model
