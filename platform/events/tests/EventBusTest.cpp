// The event channel between the programs, on a private message bus.
#include "BusSupport.h"
#include "EventBus.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace testsupport;
using events::EventBus;

namespace {

// kApp is the name that most tests send to; kAgent is the name that is claimed and watched.
const std::string kApp = "com.quorvex.Test.App";
const std::string kAgent = "com.quorvex.Test.Agent";
// kMarker is sent after the events under test, so it needs a handler in each recorder that
// SendMarkerAndWait is used with.
const EventCode kHello{"u@25", "hllo"}, kScan{"scan", "scan"}, kMarker{"mark", "mark"};

class EventBusTest : public ::testing::Test {
protected:
    // Events from one sender arrive in order, so once the marker is in, every event sent
    // before it has been handled or dropped.
    void SendMarkerAndWait(EventBus &sender, EventRecorder &receiver) {
        ASSERT_TRUE(sender.Send(kApp, kMarker.first, kMarker.second));
        // The wait is for one marker more than already counted, so a marker from an earlier round
        // does not end it. In the second round of a loop, for example, the count is 1 and the wait
        // is for 2.
        ASSERT_TRUE(receiver.WaitFor(kMarker, receiver.Count(kMarker) + 1));
    }

    // gtest builds a new fixture for each test, so each test gets its own bus and no names claimed
    // by earlier tests.
    PrivateBus bus;
};

TEST_F(EventBusTest, ABundleIdentifierHasOneOwnerAtATime) {
    // This one is held by unique_ptr so it can be destroyed partway through the test, which closes
    // its connection.
    auto first = std::make_unique<EventBus>(bus.Address());
    EventBus second(bus.Address());
    EXPECT_TRUE(first->Claim(kAgent));
    EXPECT_TRUE(first->Claim(kAgent)) << "claiming again what we own";
    EXPECT_FALSE(second.Claim(kAgent)) << "a second instance must not queue for the name";
    EXPECT_TRUE(second.IsRunning(kAgent));
    first.reset();
    // The name is freed only after the bus notices the closed connection, so the claim is retried
    // while pumping.
    EXPECT_TRUE(PumpUntil([&] { return second.Claim(kAgent); }));
}

TEST_F(EventBusTest, OnlyInstalledEventsReachTheirHandler) {
    EventRecorder receiver(bus.Address(), kApp, {kHello, kScan, kMarker});
    EventBus sender(bus.Address());
    const struct {
        EventCode code;
        bool handled;
    } cases[] = {
        {kHello, true}, {kScan, true}, {{"scan", "tvpf"}, false}, {{"u@25", "gbye"}, false}, {{"", ""}, false},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(sender.Send(kApp, c.code.first, c.code.second)) << c.code.first << "/" << c.code.second;
        // The marker follows each case, so an event with no handler is known to be dropped before
        // it is counted.
        SendMarkerAndWait(sender, receiver);
        EXPECT_EQ(receiver.Count(c.code), c.handled ? 1u : 0u) << c.code.first << "/" << c.code.second;
    }
}

TEST_F(EventBusTest, EventsWithoutAHandlerReachTheFallback) {
    EventRecorder receiver(bus.Address(), kApp, {kHello, kMarker});
    std::vector<EventCode> fallen;
    receiver.Bus().InstallFallbackHandler(
        [&](const std::string &eventClass, const std::string &eventID) { fallen.emplace_back(eventClass, eventID); });
    EventBus sender(bus.Address());
    // The fallback must get the two events without handlers, in the order they were sent.
    for (const EventCode &code : {kHello, EventCode{"u@26", "hllo"}, kScan})
        ASSERT_TRUE(sender.Send(kApp, code.first, code.second));
    SendMarkerAndWait(sender, receiver);
    EXPECT_EQ(receiver.Count(kHello), 1u) << "an event with its own handler goes there only";
    EXPECT_EQ(fallen, (std::vector<EventCode>{{"u@26", "hllo"}, kScan}));
}

TEST_F(EventBusTest, ARemovedHandlerIsNoLongerCalled) {
    EventRecorder receiver(bus.Address(), kApp, {kHello, kMarker});
    EventBus sender(bus.Address());
    receiver.Bus().RemoveHandler(kHello.first, kHello.second);
    ASSERT_TRUE(sender.Send(kApp, kHello.first, kHello.second));
    SendMarkerAndWait(sender, receiver);
    EXPECT_EQ(receiver.Count(kHello), 0u);
}

TEST_F(EventBusTest, AnEventToAProgramThatDoesNotRunIsNotSent) {
    EventBus sender(bus.Address());
    EXPECT_FALSE(sender.IsRunning(kApp));
    EXPECT_FALSE(sender.Send(kApp, kHello.first, kHello.second));
    // A string that is not a valid bus name also gives false and sends nothing.
    EXPECT_FALSE(sender.Send("not a bus name", kHello.first, kHello.second));
}

TEST_F(EventBusTest, WithoutABusNothingIsClaimedOrSent) {
    // The socket path does not exist, so the connection fails.
    EventBus nowhere("unix:path=" + bus.Address() + "-missing");
    EXPECT_FALSE(nowhere.IsConnected());
    EXPECT_FALSE(nowhere.Claim(kAgent));
    EXPECT_FALSE(nowhere.Send(kApp, kHello.first, kHello.second));
    EXPECT_FALSE(nowhere.IsRunning(kApp));
}

TEST_F(EventBusTest, AWaitingEventIsSentWhenTheProgramAppears) {
    EventBus sender(bus.Address());
    sender.SendWhenRunning(kApp, kHello.first, kHello.second, std::chrono::seconds(20));
    // The predicate is never true, so this only pumps for 200 ms. The event is still waiting when
    // the receiver appears.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EventRecorder receiver(bus.Address(), kApp, {kHello, kMarker});
    EXPECT_TRUE(receiver.WaitFor(kHello));
}

TEST_F(EventBusTest, AWaitingEventIsSentAtOnceToARunningProgram) {
    EventRecorder receiver(bus.Address(), kApp, {kHello, kMarker});
    EventBus sender(bus.Address());
    sender.SendWhenRunning(kApp, kHello.first, kHello.second, std::chrono::seconds(20));
    EXPECT_TRUE(receiver.WaitFor(kHello));
    SendMarkerAndWait(sender, receiver);
    // A count of exactly 1 shows the waiting event was sent once, not sent again later.
    EXPECT_EQ(receiver.Count(kHello), 1u);
}

TEST_F(EventBusTest, AWaitingEventIsDroppedAfterItsTime) {
    EventBus sender(bus.Address());
    sender.SendWhenRunning(kApp, kHello.first, kHello.second, std::chrono::milliseconds(50));
    // The 50 ms wait ends well inside the 300 ms of pumping, so the event is dropped before the
    // name has an owner.
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EventRecorder receiver(bus.Address(), kApp, {kHello, kMarker});
    SendMarkerAndWait(sender, receiver);
    EXPECT_EQ(receiver.Count(kHello), 0u);
}

TEST_F(EventBusTest, EventsOfAnotherUserAreRefused) {
    const std::vector<std::string> asAnotherUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    std::vector<std::string> probe = asAnotherUser;
    probe.push_back("true");
    // The probe runs the command with another user's ids. If that fails without root, the test is
    // skipped; if it fails as root, that is an error.
    if (testsupport::Run(probe).status != 0) {
        ASSERT_NE(geteuid(), 0u) << "setpriv fails as root";
        GTEST_SKIP() << "taking another user's id needs root";
    }
    // The other user has to be allowed to connect to the private bus at all.
    bus.OpenToAllUsers();
    EventRecorder receiver(bus.Address(), kApp, {kHello, kMarker});
    // dbus-send waits for the answer, so it is still connected while its user is checked.
    const auto dbusSend = [&](std::vector<std::string> argv) {
        argv.insert(argv.end(), {"dbus-send", "--bus=" + bus.Address(), "--print-reply", "--dest=" + kApp,
                                 "/com/quorvex/Events", "com.quorvex.Events.Event", "string:" + kHello.first,
                                 "string:" + kHello.second});
        CommandResult result;
        std::atomic<bool> done{false};
        // dbus-send runs on a thread because the receiver's handler runs on the main context. The
        // main thread must keep pumping, or the call would never be taken while dbus-send waits.
        std::thread sender([&] {
            result = testsupport::Run(argv);
            done = true;
        });
        PumpUntil([&] { return done.load(); });
        sender.join();
        return result.status;
    };
    ASSERT_EQ(dbusSend(asAnotherUser), 0);
    // dbus-send ends with status 0 even here, so the refusal shows only in the count.
    EXPECT_EQ(receiver.Count(kHello), 0u) << "from another user";
    ASSERT_EQ(dbusSend({}), 0);
    EXPECT_EQ(receiver.Count(kHello), 1u) << "the same command from our own user";
}

// Each coming and going of the watched name is heard, its going with the connection however
// that ended; another name, and a watch that was ended, hear nothing.
TEST_F(EventBusTest, AWatchHearsTheOwnerComeAndGo) {
    EventBus watcher(bus.Address());
    std::vector<bool> heard;  // owned, at each call
    ASSERT_NE(watcher.WatchOwner(kAgent, [&](bool owned) { heard.push_back(owned); }), 0u);
    int ended = 0;
    // This watch is ended at once, so its handler must never run.
    watcher.Unwatch(watcher.WatchOwner(kAgent, [&](bool) { ++ended; }));
    // The recorder owns another name, whose change the watch must not hear.
    EventRecorder other(bus.Address(), kApp, {});
    // Two rounds of claiming and closing should be heard as true, false, true, false.
    for (int round = 0; round < 2; ++round) {
        auto agent = std::make_unique<EventBus>(bus.Address());
        ASSERT_TRUE(agent->Claim(kAgent));
        agent.reset();  // its connection closed as a killed program's is, without letting go first
    }
    ASSERT_TRUE(PumpUntil([&] { return heard.size() >= 4; }));
    // The bus's signals come in order: anything more would have come by now.
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(ended, 0);
}

TEST_F(EventBusTest, TheLastEventIsTakenBeforeItsSenderLeaves) {
    EventRecorder receiver(bus.Address(), kApp, {kHello});
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        EventBus last(bus.Address());
        sent = last.SendLast(kApp, kHello.first, kHello.second);
    });  // the sender disconnects as soon as SendLast returns
    // Pumping lets the receiver take the event while the sender thread is still blocked in
    // SendLast.
    PumpUntil([&] { return sent.load(); });
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(receiver.WaitFor(kHello));
}

}  // namespace
