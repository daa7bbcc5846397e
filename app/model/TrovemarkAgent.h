// The main application's whole dealing with the background agent TrovemarkAgent: its bundle
// inside the application's Resources folder, whether it runs, starting, stopping and killing
// it, its login item, asking it to scan, its status-menu preference "displaymenu" (in the
// agent's preference domain) and the events it sends, passed on to the main window.
//
// No state of its own: every call asks the system afresh (the user's processes, login items
// and the agent's preferences). Errors are not caught here. Main thread only.
#pragma once

#include <FileItem.h>

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace model::TrovemarkAgent {

// Resources/TrovemarkAgent.app of the application's bundle, whether or not it exists.
std::shared_ptr<framework::FileItem> AgentExecutable();

// A process of the user named "TrovemarkAgent" runs.
bool IsRunning();
// Kills a running agent, launches the agent bundle and makes it the one login item of the agent.
void Start();
// Asks the first agent process to quit, without waiting, and removes the agent's login items.
void Stop();
// Ends every agent process of the user (asked to quit, then killed when it will not) and
// removes the agent's login items. Waits a few seconds at most.
void KillAllAgents();
// Removes every login item named "TrovemarkAgent.app" or shown as "TrovemarkAgent".
void RemoveLoginItem();
// Asks a running agent to scan ("scan"); true only when the request was sent.
bool Scan();

// Why the agent last launched quit at once, protecting nothing, in its words as they stand now;
// empty once one has started or its lock folder can be had again.
QString WhyItCannotStart();

// Whether the agent shows its status item: true unless "displaymenu" holds a boolean false.
bool DisplayStatusMenu();
// Stores and writes out "displaymenu", then tells a running agent ("tvpf").
void SetDisplayStatusMenu(bool display);

// An agent of this session holds its name on the bus; the agents of other sessions are not seen.
bool IsOnBus();
// Calls `cameOrWent` each time an agent of this session takes its name on the bus (true) or
// loses it (false), however it ended. Answers the watch for StopWatchingAgent; 0 when there is
// no bus.
unsigned WatchAgent(std::function<void(bool onBus)> cameOrWent);
void StopWatchingAgent(unsigned watch);

// Takes an event first among the application's: passes the agent's "redy", "hllo" and
// "gbye" (class "u@25") on to the main window; an event of another class beginning "u@"
// kills every agent. True when the event was the agent's and was handled.
bool HandleAppleEvent(const std::string &eventClass, const std::string &eventID);

}  // namespace model::TrovemarkAgent
