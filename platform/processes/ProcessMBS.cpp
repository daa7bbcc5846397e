/*
 * Lists the user's processes from /proc into a vector on each GetFirstProcess, then walks it by
 * index. Current is the entry at that index, or null past the end, and Name, QuitProcess and
 * OpenProcess all go through it. Signals go through a Process opened from the entry, which checks
 * again that the pid still names it.
 */
#include "ProcessMBS.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>

namespace processes {

namespace {

// A folder of /proc named by a number is a process (threads are not listed there).
std::optional<pid_t> PidOf(const std::string &name) {
    pid_t pid = 0;
    // Only a whole positive number counts: "1234" gives 1234, while "self", "12a" and "0" give
    // nothing.
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    return error == std::errc() && end == name.data() + name.size() && pid > 0 ? std::optional(pid) : std::nullopt;
}

}  // namespace

void ProcessMBS::GetFirstProcess() {
    myEntries.clear();
    myIndex = 0;
    std::error_code error;
    for (const auto &folder : std::filesystem::directory_iterator("/proc", error)) {
        const auto pid = PidOf(folder.path().filename().string());
        // With a name given, only comm is read first, and a process gone by then (no name) is
        // skipped too.
        if (pid && !myOnlyNamed.empty() && ReadProcessName(*pid) != myOnlyNamed) continue;
        const auto entry = pid ? ReadProcessEntry(*pid) : std::nullopt;
        if (entry && entry->realUID == getuid() && !entry->ended) myEntries.push_back(*entry);
    }
}

bool ProcessMBS::GetNextProcess() {
    // The index stops at the end, so further calls keep answering false.
    if (myIndex < myEntries.size()) ++myIndex;
    return Current() != nullptr;
}

std::string ProcessMBS::Name() const { return Current() ? Current()->name : std::string(); }

int ProcessMBS::QuitProcess() const {
    const auto process = OpenProcess();
    // ESRCH also when the entry's pid now names another process or not ours.
    if (!process) return ESRCH;
    return process->Signal(SIGTERM) ? 0 : errno;
}

std::optional<Process> ProcessMBS::OpenProcess() const { return Current() ? Process::Open(*Current()) : std::nullopt; }

const ProcessEntry *ProcessMBS::Current() const { return myIndex < myEntries.size() ? &myEntries[myIndex] : nullptr; }

}  // namespace processes
