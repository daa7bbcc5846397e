// The library's tree deletion; the agent has a variant of its own.
#include "Utility.h"

#include "RemoveTree.h"

#include <fcntl.h>

namespace Utility {

void DeleteDirectory(std::string path) {
    treewalk::RemoveTree(AT_FDCWD, path, false);
}

}  // namespace Utility
