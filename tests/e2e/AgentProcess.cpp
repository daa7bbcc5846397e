#include "AgentProcess.h"

#include <vector>

namespace {

std::vector<std::string> Environment(const std::string &busAddress, AgentProcess::Display display) {
    std::vector<std::string> added = {"DBUS_SESSION_BUS_ADDRESS=" + busAddress};
    if (display == AgentProcess::Display::Offscreen) added.push_back("QT_QPA_PLATFORM=offscreen");
    return added;
}

}  // namespace

AgentProcess::AgentProcess(const std::string &busAddress, Display display)
    : myChild(Program(), {"DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"},
              Environment(busAddress, display)) {}

std::string AgentProcess::Program() {
    return std::string(TM_BUNDLE_DIR) + "/Contents/Resources/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent";
}
