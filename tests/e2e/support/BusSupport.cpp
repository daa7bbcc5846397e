/*
 * Starts a dbus-daemon of the object's own only when its address is first read. It writes a
 * session config into the object's folder, then reads the address the daemon prints through a
 * pipe, and the destructor ends that daemon. SessionBus makes one such bus the process's session
 * bus, once. PumpUntil drains GLib's default context between checks, and EventRecorder builds on
 * it: it claims a name and counts the events its handlers append.
 */
#include "BusSupport.h"

#include "ServersStarted.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

extern char **environ;

namespace testsupport {

const std::string &PrivateBus::Address() const {
    // Address is const yet starts the bus, so Start writes mutable members. A failed Start throws
    // with the address still empty, so a later call tries again.
    if (myAddress.empty()) Start();
    return myAddress;
}

void PrivateBus::Start() const {
    const std::string config = myDir / "bus.conf";
    WriteFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path=" + (myDir / "socket") + "</listen>"
              "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
              "<allow own=\"*\"/></policy></busconfig>\n");
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon's standard output becomes the pipe's write end, where --print-address=1 writes
    // its address. dup2 clears O_CLOEXEC on descriptor 1 in the child, while both original ends
    // close at exec.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // its notices are no test output
    std::vector<std::string> command =
        EndingWithTest("TERM", {"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
    const int spawned = posix_spawn(&myPid, command[0].c_str(), &actions, nullptr, Argv(command).data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that read sees end of file, rather than blocking, if the
    // daemon exits without printing a line.
    close(out[1]);
    if (spawned == 0) ++ServersStarted();
    else myPid = -1;
    char c;
    while (spawned == 0 && read(out[0], &c, 1) == 1 && c != '\n') myAddress += c;
    close(out[0]);
    if (myAddress.empty()) throw std::runtime_error("dbus-daemon did not start");
}

PrivateBus::~PrivateBus() { EndChild(myPid); }

void PrivateBus::OpenToAllUsers() const {
    // Starts the bus first, so the socket exists before its mode is changed.
    Address();
    chmod(myDir.Path().c_str(), 0755);
    chmod((myDir / "socket").c_str(), 0777);
}

const PrivateBus &SessionBus() {
    // A function-local static is built once, on the first call. Its member bus is constructed
    // before the constructor body runs, so Address starts the daemon before setenv publishes it.
    static const struct Session {
        Session() { setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1); }
        PrivateBus bus;
    } session;
    return session.bus;
}

bool PumpUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout) {
    return WaitUntil(
        [&] {
            // Runs every ready source of the default context without blocking, so queued bus
            // messages are handled before each check of the predicate.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            return predicate();
        },
        timeout, std::chrono::milliseconds(5));
}

EventRecorder::EventRecorder(const std::string &address, const std::string &bundleID,
                             const std::vector<EventCode> &codes)
    : myBus(address) {
    if (!myBus.Claim(bundleID)) throw std::runtime_error("cannot own " + bundleID);
    // code is captured by value, so each handler records its own pair into this recorder's list.
    for (const auto &code : codes)
        myBus.InstallHandler(code.first, code.second, [this, code] { myReceived.push_back(code); });
}

bool EventRecorder::WaitFor(const EventCode &code, size_t count, std::chrono::milliseconds timeout) {
    // The count is checked again after each pump, about every 5 ms, until the timeout.
    return PumpUntil([&] { return Count(code) >= count; }, timeout);
}

size_t EventRecorder::Count(const EventCode &code) const {
    return size_t(std::count(myReceived.begin(), myReceived.end(), code));
}

}  // namespace testsupport
