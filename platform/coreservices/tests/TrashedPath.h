// Moves the item to the Trash and answers its new path, or "error <status>".
#pragma once

#include <CoreServices/Files.h>

#include <cstdlib>
#include <string>

inline std::string TrashedPath(const std::string &path) {
    char *target = nullptr;
    const OSStatus status = FSPathMoveObjectToTrashSync(path.c_str(), &target, kFSFileOperationDefaultOptions);
    std::string answer = status == noErr && target ? target : "error " + std::to_string(status);
    std::free(target);
    return answer;
}
