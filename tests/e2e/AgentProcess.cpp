/*
 * Starts the agent as a ChildProgram from three lists: the variables to drop, those to add, and
 * the options that switch it to another account. The destructor sends SIGTERM to an agent still
 * running and waits for it to exit.
 */
#include "AgentProcess.h"

#include <signal.h>

#include <vector>

namespace {

using User = std::optional<AgentProcess::User>;

// Each variable of `environment` is dropped by its name before Added puts it back, so "HOME=/x"
// replaces the test's HOME instead of adding a second one.
std::vector<std::string> Removed(const User &user, const std::vector<std::string> &environment) {
    std::vector<std::string> removed = {"DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    // Another account keeps none of the test's folders.
    if (user) removed.insert(removed.end(), {"HOME", "XDG_*"});
    // The further variables take the place of the test's own.
    for (const std::string &variable : environment) removed.push_back(variable.substr(0, variable.find('=')));
    return removed;
}

std::vector<std::string> Added(const std::string &busAddress, AgentProcess::Display display, const User &user,
                               const std::vector<std::string> &environment) {
    std::vector<std::string> added = environment;
    added.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
    // With Display::None no platform is set, since QT_QPA_PLATFORM was already dropped by Removed.
    if (display == AgentProcess::Display::Offscreen) added.push_back("QT_QPA_PLATFORM=offscreen");
    if (user) added.push_back("HOME=" + user->home);
    return added;
}

// Empty for the test's own account, so no account switch is asked for.
std::vector<std::string> AccountOptions(const User &user) {
    if (!user) return {};
    const std::string id = std::to_string(user->uid);
    return {"--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

}  // namespace

AgentProcess::AgentProcess(const std::string &busAddress, Display display, const std::optional<User> &user,
                           const std::vector<std::string> &environment)
    : myChild(Program(), Removed(user, environment), Added(busAddress, display, user, environment), AccountOptions(user)) {}

AgentProcess::~AgentProcess() {
    if (!myChild.IsRunning()) return;
    myChild.Signal(SIGTERM);
    myChild.WaitForExit();
}

std::string AgentProcess::Program() {
    return std::string(TM_BUNDLE_DIR) + "/Contents/Resources/TrovemarkAgent.app/Contents/MacOS/TrovemarkAgent";
}
