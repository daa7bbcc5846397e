// What the tests of the programs' events share: a private message bus per test, pumping
// GLib's default main context, and a peer program that records the events it receives.
#pragma once

#include "EventBus.h"
#include "TestSupport.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A dbus-daemon of its own, so that tests running at once never share bus names. It starts when
// its address is first asked for, so that a case that skips before then starts none, and ends
// with the object: within seconds, killed if it will not end, its folder (config and socket) gone.
class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    // The bus started first if it is not yet; throws when it does not start.
    const std::string &Address() const;
    // The socket, opened to every user of the machine.
    void OpenToAllUsers() const;
    pid_t Daemon() const { return myPid; }  // -1 until it started
    const std::string &Folder() const { return myDir.Path(); }

private:
    void Start() const;

    TempDir myDir{"trovemark-bus"};
    mutable pid_t myPid = -1;
    mutable std::string myAddress;
};

// A private bus made this process's session bus on first use, for code that connects to the
// session bus by itself; it ends with the process.
const PrivateBus &SessionBus();

// Dispatches GLib's default main context until the predicate holds or the time is up.
bool PumpUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10));

using EventCode = std::pair<std::string, std::string>;  // class, ID

// A program owning a bundle identifier on the bus, recording the events it handles.
class EventRecorder {
public:
    EventRecorder(const std::string &address, const std::string &bundleID, const std::vector<EventCode> &codes);
    events::EventBus &Bus() { return myBus; }
    const std::vector<EventCode> &Received() const { return myReceived; }
    // Pumps until the event arrived `count` times in all.
    bool WaitFor(const EventCode &code, size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    size_t Count(const EventCode &code) const;

private:
    events::EventBus myBus;
    std::vector<EventCode> myReceived;
};

}  // namespace testsupport
