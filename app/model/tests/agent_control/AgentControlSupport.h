// What the agent-control tests share: the application's bundle around the test program, a
// main window that records what it is asked, and the application's side of the events.
#pragma once

#include "BusSupport.h"
#include "ProcessNamespace.h"

#include "model/MainWindowServices.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace agentcontrol {

using testsupport::EventCode;

inline const std::string kApplicationID = "com.quorvex.Trovemark";
inline const std::string kAgentID = "com.quorvex.TrovemarkAgent";
inline const EventCode kHello{"u@25", "hllo"}, kReady{"u@25", "redy"}, kGoodbye{"u@25", "gbye"};
inline const EventCode kScan{"scan", "scan"}, kPreferences{"tvpf", "tvpf"};

// The main window's handlers, as the names of the calls in order.
class RecordingWindow : public model::MainWindowServices {
public:
    void HandleAgentReady() override { calls.push_back("ready"); }
    void HandleAgentLaunched() override { calls.push_back("launched"); }
    void HandleAgentQuitting() override { calls.push_back("quitting"); }
    void HandleAgentKilled() override { calls.push_back("killed"); }
    size_t Count(const std::string &call) const;

    std::vector<std::string> calls;
};

// The test program lies in <bundle>/Contents/MacOS. Its Resources folder is a fresh empty
// file system while the object lives (in the program's own mount namespace), where the agent
// bundle can be put.
class BundleResources {
public:
    BundleResources();
    ~BundleResources();
    // Resources/TrovemarkAgent.app, a link to the agent bundle of the build.
    void AddAgent() const;
    std::string Path() const { return myPath; }

private:
    std::string myPath;
};

// The application on the bus: it owns the application's identifier and hands the events of
// the codes to TrovemarkAgent::HandleAppleEvent, as the application object does, noting
// each with the answer.
class ApplicationEvents {
public:
    ApplicationEvents();
    // Pumps until the event was handled `count` times in all.
    bool WaitFor(const EventCode &code, size_t count = 1);
    size_t Count(const EventCode &code) const;

    std::vector<std::pair<EventCode, bool>> handled;

private:
    events::EventBus myBus;
};

// The program's private session bus, the application object that the module's bundle lookups
// need, the window, and a temporary HOME for each test; every test ends with no agent left.
class AgentControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    std::string Autostart() const { return home.ConfigHome() + "/autostart"; }
    std::vector<std::string> AutostartEntries() const;

    testsupport::TempHome home;
    RecordingWindow window;
    std::unique_ptr<BundleResources> resources;
};

}  // namespace agentcontrol
