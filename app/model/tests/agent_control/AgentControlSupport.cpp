/*
 * Builds the fixtures the agent-control tests share. BundleResources mounts an empty tmpfs over
 * the folder that holds the agent executable, so a test has no agent bundle until AddAgent links
 * the built one in. ApplicationEvents claims the application's bus name and passes every incoming
 * event to TrovemarkAgent::HandleAppleEvent, noting each answer. AgentControlTest ties these
 * together: SetUp skips outside a private PID namespace, starts the session bus, points the
 * main-window accessor at the recording window and mounts the resources. TearDown kills every
 * agent first and undoes the rest in reverse order.
 */
#include "AgentControlSupport.h"

#include "model/TrovemarkAgent.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace agentcontrol {

using namespace testsupport;

size_t RecordingWindow::Count(const std::string &call) const { return size_t(std::count(calls.begin(), calls.end(), call)); }

BundleResources::BundleResources() : myPath(model::TrovemarkAgent::AgentExecutable()->Parent()->NativePath()) {
    MakeDirs(myPath);
    // The mount exists only in the program's private mount namespace. If it fails the constructor
    // throws, so the destructor never runs and nothing is unmounted.
    if (mount("tmpfs", myPath.c_str(), "tmpfs", 0, "mode=0755") != 0)
        throw std::runtime_error("cannot mount a file system on " + myPath);
}

// MNT_DETACH lets the unmount succeed even while a launched agent still holds files open under the
// folder.
BundleResources::~BundleResources() { umount2(myPath.c_str(), MNT_DETACH); }

void BundleResources::AddAgent() const {
    std::filesystem::create_directory_symlink(std::string(TM_BUNDLE_DIR) + "/Contents/Resources/TrovemarkAgent.app",
                                              myPath + "/TrovemarkAgent.app");
}

ApplicationEvents::ApplicationEvents() {
    if (!myBus.Claim(kApplicationID)) throw std::runtime_error("cannot own " + kApplicationID);
    // As the application object does: every incoming event goes to the agent control first.
    myBus.InstallFallbackHandler([this](const std::string &eventClass, const std::string &eventID) {
        // Each entry pairs the event's code with HandleAppleEvent's answer, in arrival order;
        // WaitFor and Count read only this vector.
        handled.emplace_back(EventCode{eventClass, eventID}, model::TrovemarkAgent::HandleAppleEvent(eventClass, eventID));
    });
}

bool ApplicationEvents::WaitFor(const EventCode &code, size_t count) {
    return PumpUntil([&] { return Count(code) >= count; });
}

size_t ApplicationEvents::Count(const EventCode &code) const {
    return size_t(std::count_if(handled.begin(), handled.end(), [&](const auto &event) { return event.first == code; }));
}

void AgentControlTest::SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "agent_control_test";
    static char *argv[] = {name, nullptr};
    // Built once, on the first suite's setup, and kept for the whole program; argc and argv are
    // static because QCoreApplication keeps references to them.
    static QCoreApplication application(argc, argv);
}

void AgentControlTest::SetUp() {
    if (!InOwnProcessNamespace()) GTEST_SKIP() << "needs root, for a PID namespace of its own";
    SessionBus();
    model::SetMainWinAccessor([this]() -> model::MainWindowServices & { return window; });
    resources = std::make_unique<BundleResources>();
}

void AgentControlTest::TearDown() {
    if (!InOwnProcessNamespace()) return;
    model::TrovemarkAgent::KillAllAgents();
    // The condition never holds, so this always pumps the full 20 ms, giving the event loop time
    // to reap the killed children.
    PumpUntil([] { return false; }, std::chrono::milliseconds(20));  // reaps what was launched
    model::SetMainWinAccessor(nullptr);
    // Reset last, after the agents are gone, so nothing launched from the bundle is still running
    // when it is unmounted.
    resources.reset();
}

std::vector<std::string> AgentControlTest::AutostartEntries() const {
    std::vector<std::string> entries;
    std::error_code error;
    // With an error code, a missing autostart folder gives an empty list instead of throwing.
    for (const auto &entry : std::filesystem::directory_iterator(Autostart(), error))
        entries.push_back(entry.path().filename().string());
    // Sorted so tests can compare against a fixed expected vector whatever order the directory
    // yields.
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace agentcontrol
