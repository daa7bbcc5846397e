#include "ItemsFolderLock.h"

#include <CoreServices/CoreServices.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The lock folder's place inside the home, one folder at a time.
constexpr const char *kLockFolderSteps[] = {".local", "state", "trovemark"};

std::mutex gSharedLock;  // guards the two below: every monitor thread opens locks
std::string gTestHome;
std::string gLastTrouble;  // what was last said on stderr; empty once a lock folder was had

// The user's home in the password database, whatever HOME says; empty when there is none.
std::string UserHome() {
    {
        std::lock_guard lock(gSharedLock);
        if (!gTestHome.empty()) return gTestHome;
    }
    std::vector<char> buffer(4096);
    passwd entry;
    passwd *found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir && found->pw_dir[0] == '/' ? found->pw_dir : std::string();
}

// Says why protection cannot start, unless that was the last thing said; empty clears it.
void SayTrouble(const std::string &trouble) {
    std::lock_guard lock(gSharedLock);
    if (trouble == std::exchange(gLastTrouble, trouble) || trouble.empty()) return;
    std::fprintf(stderr, "TrovemarkAgent: protection cannot start: %s\n", trouble.c_str());
}

// Opens the folder inside `parent` (made when missing, never through a link); on the way only
// folders of this user or of root, and the last one this user's alone (mode 0700), so that
// nobody else can have made, entered or swapped it. -1 with the trouble when it cannot.
int OpenStep(int parent, const std::string &path, const char *name, bool last, std::string &trouble) {
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
        trouble = "cannot make " + path + ": " + std::strerror(errno);
        return -1;
    }
    const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (folder < 0 || fstat(folder, &st) != 0) {
        trouble = "cannot open " + path + " (a real folder is needed): " + std::strerror(errno);
        if (folder >= 0) close(folder);
        return -1;
    }
    const bool fits = last ? st.st_uid == getuid() && (st.st_mode & 0777) == 0700
                           : st.st_uid == getuid() || st.st_uid == 0;
    if (fits) return folder;
    close(folder);
    trouble = path + (last ? " is not a folder of this user's own with mode 0700" : " belongs to another user");
    return -1;
}

// Opens the lock folder and answers its path; -1 with the trouble when it cannot be had.
int OpenLockFolder(std::string &path, std::string &trouble) {
    path = UserHome();
    if (path.empty()) {
        trouble = "this user has no home folder in the password database";
        return -1;
    }
    int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        trouble = "cannot open the home folder " + path + ": " + std::strerror(errno);
        return -1;
    }
    for (size_t step = 0; step < std::size(kLockFolderSteps); ++step) {
        const char *name = kLockFolderSteps[step];
        path += std::string("/") + name;
        const int next = OpenStep(folder, path, name, step + 1 == std::size(kLockFolderSteps), trouble);
        close(folder);
        if (next < 0) return -1;
        folder = next;
    }
    return folder;
}

// A short file name for a lasting name of any length (FNV-1a, 64 bits).
std::string LockFileName(const std::string &lastingName) {
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : lastingName) hash = (hash ^ c) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.lock", static_cast<unsigned long long>(hash));
    return name;
}

// The lock file's name of the items folder; empty when its lasting name cannot be had.
std::string LockFileNameOf(const std::string &itemsFolder) {
    char *lastingName = nullptr;
    if (TMCopyLastingFolderName(itemsFolder.c_str(), &lastingName) != noErr) return {};
    const std::string name = LockFileName(lastingName);
    std::free(lastingName);
    return name;
}

}  // namespace

void ItemsFolderLock::SetHomeForTesting(const std::string &home) {
    std::lock_guard lock(gSharedLock);
    gTestHome = home;
}

bool ItemsFolderLock::Names(const std::string &itemsFolder) const {
    return !myName.empty() && LockFileNameOf(itemsFolder) == myName;
}

bool ItemsFolderLock::Open(const std::string &itemsFolder) {
    Close();
    myName = LockFileNameOf(itemsFolder);
    if (myName.empty()) return false;
    std::string trouble;
    myFolderFile = OpenLockFolder(myFolder, trouble);
    SayTrouble(trouble);
    if (myFolderFile >= 0 && OpenFile()) return true;
    Close();
    return false;
}

bool ItemsFolderLock::OpenFile() {
    if (myFile >= 0) close(myFile);
    myFile = openat(myFolderFile, myName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    struct stat st;
    return myFile >= 0 && fstat(myFile, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid();
}

bool ItemsFolderLock::TryTake() {
    while (!myHeld) {
        if (myFile < 0 || flock(myFile, LOCK_EX | LOCK_NB) != 0) return false;
        // A holder that let go meanwhile removed the file this one had opened: taken, it locks
        // nothing that a newcomer would find, so the file by that name is opened and tried anew.
        struct stat held, named;
        myHeld = fstat(myFile, &held) == 0 && fstatat(myFolderFile, myName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                 held.st_dev == named.st_dev && held.st_ino == named.st_ino;
        if (!myHeld && !OpenFile()) return false;
    }
    return true;
}

void ItemsFolderLock::Close() {
    // Removed while still held, so that whoever opened it meanwhile finds it gone once it has
    // the lock, and takes the file of the name instead.
    if (myHeld) unlinkat(myFolderFile, myName.c_str(), 0);
    myHeld = false;
    for (int *fd : {&myFile, &myFolderFile})
        if (*fd >= 0) close(std::exchange(*fd, -1));
}
