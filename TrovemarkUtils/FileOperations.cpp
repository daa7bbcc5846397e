#include "Utility.h"

#include <CoreServices/Files.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace Utility {

std::string RemoveSlash(const std::string &path) {
    if (!path.empty() && path.back() == '/') return path.substr(0, path.size() - 1);
    return path;
}

namespace {

// Moving a folder to another parent rewrites its "..", which takes the folder's own write bit:
// a folder of the user's own that lacks it has it while the move runs and its mode back after,
// moved or not. The folder is held by a descriptor, so that its mode goes back to the same
// folder wherever the move left it, and no link is followed.
class WriteBitForMove {
public:
    explicit WriteBitForMove(const std::string &path)
        : myFolder(open(path.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC)) {
        struct stat st;
        if (myFolder < 0 || fstat(myFolder, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & S_IWUSR)) return;
        if (chmod(Through().c_str(), (st.st_mode & 07777) | S_IWUSR) == 0) myMode = st.st_mode & 07777;
    }
    ~WriteBitForMove() {
        if (myMode) chmod(Through().c_str(), *myMode);
        if (myFolder >= 0) close(myFolder);
    }
    WriteBitForMove(const WriteBitForMove &) = delete;
    WriteBitForMove &operator=(const WriteBitForMove &) = delete;

private:
    // A descriptor opened with O_PATH takes no fchmod; the folder is reached through it.
    std::string Through() const { return "/proc/self/fd/" + std::to_string(myFolder); }

    int myFolder;
    std::optional<mode_t> myMode;  // the mode to put back, once the write bit was given
};

}  // namespace

bool TrashItem(std::string path, std::string &destination, OSStatus *error) {
    char *target = nullptr;
    OSStatus status;
    {
        const WriteBitForMove writable(path);
        status = FSPathMoveObjectToTrashSync(path.c_str(), &target, kFSFileOperationDefaultOptions);
    }
    if (!target && status == noErr) status = ioErr;
    if (error) *error = status;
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
