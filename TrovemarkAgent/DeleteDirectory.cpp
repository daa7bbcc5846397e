// The agent's own tree deletion: preserved folders keep their source's mode, so read-only
// ones of the user's are common in entries and are opened up before what they hold goes.
#include "Utility.h"

#include "RemoveTree.h"

#include <fcntl.h>

namespace Utility {

void DeleteDirectory(std::string path) {
    treewalk::RemoveTree(AT_FDCWD, path, true);
}

}  // namespace Utility
