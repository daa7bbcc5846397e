// What /proc tells of one process: enough to find it by name, to know whose it is, and to
// know later that a pid still names the same process.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace processes {

struct ProcessEntry {
    pid_t pid = 0;
    std::string name;  // the command name (comm): the program's file name, at most 15 bytes
    unsigned long long startTime = 0;  // clock ticks after boot; with the pid it names one process
    uid_t realUID = 0;
    bool ended = false;  // a zombie: it has exited and waits to be reaped
};

// Nothing when no such process exists (any more).
std::optional<ProcessEntry> ReadProcessEntry(pid_t pid);
// The name alone, much cheaper to read than the whole entry; nothing when there is no such process.
std::optional<std::string> ReadProcessName(pid_t pid);

}  // namespace processes
