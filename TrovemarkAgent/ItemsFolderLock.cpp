#include "ItemsFolderLock.h"

#include <CoreServices/CoreServices.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A real folder of this user that nobody else may enter.
bool IsPrivateFolder(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR/trovemark, or without a runtime directory of this user's own,
// /tmp/trovemark-<uid> (never under $TMPDIR, which may lie on a volume); empty when the folder
// is not this user's private folder (someone else made it first).
std::string LockFolder() {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime && runtime[0] == '/' && IsPrivateFolder(runtime)
                                   ? std::string(runtime) + "/trovemark"
                                   : "/tmp/trovemark-" + std::to_string(getuid());
    mkdir(folder.c_str(), 0700);
    return IsPrivateFolder(folder) ? folder : std::string();
}

// A short file name for a lasting name of any length (FNV-1a, 64 bits).
std::string LockFileName(const std::string &lastingName) {
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : lastingName) hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace

bool ItemsFolderLock::Open(const std::string &itemsFolder) {
    Close();
    char *lastingName = nullptr;
    if (TMCopyLastingFolderName(itemsFolder.c_str(), &lastingName) != noErr) return false;
    const std::string name = LockFileName(lastingName);
    std::free(lastingName);
    myFolder = LockFolder();
    if (myFolder.empty()) return false;
    myFile = open((myFolder + "/" + name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    struct stat st;
    if (myFile >= 0 && fstat(myFile, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid()) return true;
    Close();
    return false;
}

bool ItemsFolderLock::TryTake() {
    return myFile >= 0 && flock(myFile, LOCK_EX | LOCK_NB) == 0;
}

void ItemsFolderLock::Close() {
    if (myFile >= 0) close(myFile);
    myFile = -1;
}
