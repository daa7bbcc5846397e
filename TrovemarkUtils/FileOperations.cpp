#include "Utility.h"

#include <CoreServices/Files.h>

#include <sys/stat.h>

#include <cstdlib>

namespace Utility {

std::string RemoveSlash(const std::string &path) {
    if (!path.empty() && path.back() == '/') return path.substr(0, path.size() - 1);
    return path;
}

bool TrashItem(std::string path, std::string &destination) {
    char *target = nullptr;
    const OSStatus status = FSPathMoveObjectToTrashSync(path.c_str(), &target, kFSFileOperationDefaultOptions);
    if (!target) return false;
    destination = target;
    std::free(target);
    return status == noErr;
}

bool MoveItem(std::string source, std::string destination) {
    char *target = nullptr;
    const OSStatus status =
        FSPathMoveObjectSync(source.c_str(), destination.c_str(), nullptr, &target, kFSFileOperationDefaultOptions);
    const bool moved = status == noErr && target;
    std::free(target);
    return moved;
}

void CreateDirectory(std::string path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) mkdir(path.c_str(), 0700);
}

}  // namespace Utility
