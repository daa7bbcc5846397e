// The folder of the agent's lock files, ~/.local/state/trovemark, found through the user's home
// in the password database. The agent keeps no items folder without it; the main window walks
// the same way to tell whether the reason an agent left for not starting still holds.
#pragma once

#include <string>

namespace lockfolder {

// The lock folder opened, its path in `path`; -1 with the trouble, in words for the user, when
// it cannot be had. Missing folders on the way are made.
int Open(std::string &path, std::string &trouble);
// Why no lock folder can be had; empty when one can.
std::string Trouble();
// The home whose lock folder is used, in place of the user's own; empty for the user's own.
void SetHomeForTesting(const std::string &home);

}  // namespace lockfolder
