#include "TrovemarkAgent.h"

#include "MainWindowServices.h"
#include "MoreFolders.h"

#include <CFPreferences.h>
#include <Errors.h>

#include <BundleLaunch.h>
#include <EventBus.h>
#include <LockFolder.h>
#include <LoginItemsMBS.h>
#include <ProcessMBS.h>

#include <signal.h>

#include <algorithm>
#include <vector>

namespace model::TrovemarkAgent {

using namespace std::chrono_literals;

namespace {

const QString kAgentBundleName = "TrovemarkAgent.app";
const std::string kAgentName = "TrovemarkAgent";
const std::string kAgentID = "com.quorvex.TrovemarkAgent";
const QString kDisplayMenuKey = "displaymenu";
const QString kTroubleKey = "cannotstart";  // written by the agent
const std::string kAgentFamily = "u@";
const std::string kAgentClass = "u@25";

// Quitting, an agent stops its monitors and then says goodbye; the goodbye waits up to two
// seconds for an answer that this application cannot give while it waits here.
constexpr auto kQuitWait = 3s;
constexpr auto kKillWait = 1s;

// The agent's events that the main window handles.
const struct {
    const char *eventID;
    void (MainWindowServices::*handler)();
} kAgentEvents[] = {
    {"redy", &MainWindowServices::HandleAgentReady},
    {"hllo", &MainWindowServices::HandleAgentLaunched},
    {"gbye", &MainWindowServices::HandleAgentQuitting},
};

// Moves the walk on to the next agent process, the current one included; false when none is left.
bool SeekAgent(processes::ProcessMBS &walker) {
    do {
        if (walker.Name() == kAgentName) return true;
    } while (walker.GetNextProcess());
    return false;
}

std::vector<processes::Process> Agents() {
    std::vector<processes::Process> agents;
    processes::ProcessMBS walker(kAgentName);
    walker.GetFirstProcess();
    for (bool found = SeekAgent(walker); found; found = walker.GetNextProcess() && SeekAgent(walker))
        if (auto agent = walker.OpenProcess()) agents.push_back(std::move(*agent));
    return agents;
}

// The connection is kept for the program's life: one dropped at once could lose an event
// still queued on it.
events::EventBus &Bus() {
    static events::EventBus bus;
    return bus;
}

// No auto-start: an agent that does not run is not started by an event.
bool SendToAgent(const std::string &eventClass, const std::string &eventID) {
    return Bus().Send(kAgentID, eventClass, eventID);
}

}  // namespace

std::shared_ptr<framework::FileItem> AgentExecutable() {
    return framework::NotNil(MoreFolders::ResourcesFolder()).Child(kAgentBundleName);
}

bool IsRunning() {
    processes::ProcessMBS walker(kAgentName);
    walker.GetFirstProcess();
    return SeekAgent(walker);
}

void Start() {
    if (IsRunning()) KillAllAgents();
    const auto agent = AgentExecutable();
    if (!agent || !agent->Exists()) return;
    processes::LaunchBundle(agent->NativePath());
    RemoveLoginItem();
    loginitems::LoginItemsMBS().AddFile(agent->NativePath());  // not hidden
}

void Stop() {
    processes::ProcessMBS walker(kAgentName);
    walker.GetFirstProcess();
    if (SeekAgent(walker)) walker.QuitProcess();
    RemoveLoginItem();
}

void KillAllAgents() {
    // By pid and only the user's own, never by name through a shell: asked to quit first,
    // then killed, so that none outlives this call.
    const std::vector<processes::Process> agents = Agents();
    for (const auto &agent : agents) agent.Signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kQuitWait;
    for (const auto &agent : agents) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!agent.WaitForExit(std::max(left, 0ms)) && agent.Signal(SIGKILL)) agent.WaitForExit(kKillWait);
    }
    RemoveLoginItem();
}

void RemoveLoginItem() {
    loginitems::LoginItemsMBS items;
    // The last first, so that a removal never moves an item still to be visited.
    for (int i = items.Count() - 1; i >= 0; --i)
        if (items.Name(i) == kAgentBundleName.toStdString() || items.DisplayName(i) == kAgentName) items.Remove(i);
}

bool Scan() { return IsRunning() && SendToAgent("scan", "scan"); }

bool DisplayStatusMenu() {
    const QString domain = QString::fromStdString(kAgentID);
    // What the agent or another process wrote is seen.
    CoreFoundation::CFPreferences::Sync(domain);
    return CoreFoundation::CFPreferences::Enabled(kDisplayMenuKey, domain, true);
}

// The agent leaves its reason as it quits and takes it away only when one starts: the lock folder
// is walked again, so that a folder mended since shows no reason, and one that changed its own.
QString WhyItCannotStart() {
    const QString domain = QString::fromStdString(kAgentID);
    CoreFoundation::CFPreferences::Sync(domain);
    if (CoreFoundation::CFPreferences::Text(kTroubleKey, domain).isEmpty()) return {};
    return QString::fromStdString(lockfolder::Trouble());
}

void SetDisplayStatusMenu(bool display) {
    const QString domain = QString::fromStdString(kAgentID);
    CoreFoundation::CFPreferences::SetEnabled(kDisplayMenuKey, domain, display);
    // On disk before the agent is told to read it.
    CoreFoundation::CFPreferences::Sync(domain);
    if (IsRunning()) SendToAgent("tvpf", "tvpf");
}

bool IsOnBus() { return Bus().IsRunning(kAgentID); }

unsigned WatchAgent(std::function<void(bool onBus)> cameOrWent) {
    return Bus().WatchOwner(kAgentID, std::move(cameOrWent));
}

void StopWatchingAgent(unsigned watch) { Bus().Unwatch(watch); }

bool HandleAppleEvent(const std::string &eventClass, const std::string &eventID) {
    if (!eventClass.starts_with(kAgentFamily)) return false;
    if (eventClass != kAgentClass) {
        // An agent of the family speaking another class: none may stay.
        KillAllAgents();
        MainWin().HandleAgentKilled();
        return true;
    }
    for (const auto &event : kAgentEvents) {
        if (eventID != event.eventID) continue;
        (MainWin().*event.handler)();
        return true;
    }
    return false;
}

}  // namespace model::TrovemarkAgent
