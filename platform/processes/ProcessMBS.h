// The user's running processes as a walk: GetFirstProcess, then Name and QuitProcess of the
// current process, GetNextProcess to move on. Only processes whose real user is ours are
// seen, and ended ones (zombies) are not. Processes are told apart and signalled by pid,
// never by name alone or through a shell.
#pragma once

#include "Process.h"
#include "ProcessEntry.h"

#include <optional>
#include <string>
#include <vector>

namespace processes {

class ProcessMBS {
public:
    // A walk over the user's processes, or over those of that name alone: of the others only
    // the name is read, which makes looking for one program cheap enough to do often.
    explicit ProcessMBS(std::string onlyNamed = {}) : myOnlyNamed(std::move(onlyNamed)) {}

    // Lists the processes afresh and moves to the first one.
    void GetFirstProcess();
    // Moves on; false when there is no further process.
    bool GetNextProcess();
    // The current process's name; empty when there is none.
    std::string Name() const;
    // Asks the current process to quit (SIGTERM, the programs' quit request): 0, or an errno value.
    int QuitProcess() const;
    // The current process, held so that it can be waited for or signalled after the walk moved on.
    std::optional<Process> OpenProcess() const;

private:
    const ProcessEntry *Current() const;

    std::string myOnlyNamed;
    std::vector<ProcessEntry> myEntries;
    size_t myIndex = 0;
};

}  // namespace processes
