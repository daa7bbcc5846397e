#include "Process.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace processes {

namespace {

// Called directly: glibc 2.36 declares its wrappers without C linkage for C++.
int OpenPidDescriptor(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

bool SendSignal(int descriptor, int signal) { return syscall(SYS_pidfd_send_signal, descriptor, signal, nullptr, 0) == 0; }

}  // namespace

std::optional<Process> Process::Open(const ProcessEntry &entry) {
    const int descriptor = OpenPidDescriptor(entry.pid);
    if (descriptor < 0) return std::nullopt;
    Process process(descriptor, entry.pid);
    // Read again once the descriptor holds the pid: if the start time still matches, the
    // descriptor holds the very process of the entry.
    const auto now = ReadProcessEntry(entry.pid);
    if (!now || now->startTime != entry.startTime || now->realUID != getuid()) return std::nullopt;
    return process;
}

Process::Process(Process &&other) noexcept
    : myDescriptor(std::exchange(other.myDescriptor, -1)), myPid(other.myPid) {}

Process &Process::operator=(Process &&other) noexcept {
    std::swap(myDescriptor, other.myDescriptor);
    std::swap(myPid, other.myPid);
    return *this;
}

Process::~Process() {
    if (myDescriptor >= 0) close(myDescriptor);
}

bool Process::Signal(int signal) const { return SendSignal(myDescriptor, signal); }

bool Process::WaitForExit(std::chrono::milliseconds timeout) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    pollfd ended{myDescriptor, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int ready = poll(&ended, 1, int(std::max<long long>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR) return ready > 0;
    }
}

}  // namespace processes
