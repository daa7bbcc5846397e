#include "LockFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace lockfolder {

namespace {

// The lock folder's place inside the home, one folder at a time.
constexpr const char *kLockFolderSteps[] = {".local", "state", "trovemark"};

std::mutex gHomeLock;  // every monitor thread opens locks
std::string gTestHome;

// The user's home in the password database, whatever HOME says; empty when there is none.
std::string UserHome() {
    {
        std::lock_guard lock(gHomeLock);
        if (!gTestHome.empty()) return gTestHome;
    }
    std::vector<char> buffer(4096);
    passwd entry;
    passwd *found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir && found->pw_dir[0] == '/' ? found->pw_dir : std::string();
}

// The lock folder's path in the home, as it is named (whatever links it goes through).
std::string LockFolderPath(std::string home) {
    for (const char *name : kLockFolderSteps) home += std::string("/") + name;
    return home;
}

// How many links the way to the lock folder may follow; more is taken for a loop.
constexpr int kMostLinks = 40;

bool OfThisUserOrRoot(const struct stat &st) { return st.st_uid == getuid() || st.st_uid == 0; }
bool WritableByOthers(const struct stat &st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// The names of a path, in order; empty ones and "." left out.
std::deque<std::string> PathNames(const std::string &path) {
    std::deque<std::string> names;
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (const std::string name = path.substr(start, end - start); !name.empty() && name != ".")
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

// The way from the home to the lock folder, one name at a time, missing folders made (0700).
// Nobody else may be able to make, enter or swap the lock folder: on the way only folders of
// this user or of root; a link is followed only when this user or root owns it and nobody else
// can write the folder holding it (as dotfile managers link ~/.local to a folder of the user's);
// the last folder is this user's and writable by nobody else.
class LockFolderWay {
public:
    explicit LockFolderWay(const std::string &home) : myHome(home), myWalked(home) {}
    ~LockFolderWay() {
        if (myFolder >= 0) close(myFolder);
    }

    // The lock folder opened; -1 with the trouble when it cannot be had.
    int Open(std::string &trouble) {
        myFolder = open(myWalked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (myFolder < 0 || fstat(myFolder, &myStat) != 0) return Refuse(trouble, "cannot open the home folder " + myWalked);
        std::deque<std::string> names(std::begin(kLockFolderSteps), std::end(kLockFolderSteps));
        for (int links = 0; !names.empty();) {
            const std::string name = names.front();
            names.pop_front();
            const std::string holder = std::exchange(myWalked, myWalked + "/" + name);
            struct stat st;
            if (name != ".." && mkdirat(myFolder, name.c_str(), 0700) != 0 && errno != EEXIST)
                return Refuse(trouble, "cannot make " + myWalked);
            if (fstatat(myFolder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                if (!OfThisUserOrRoot(st) || !OfThisUserOrRoot(myStat) || WritableByOthers(myStat)) {
                    trouble = myWalked + " is a link that someone else owns or could have made";
                    return -1;
                }
                if (++links > kMostLinks) {
                    trouble = LockFolderPath(myHome) + " is reached through a loop of links";
                    return -1;
                }
                if (!FollowLink(name, holder, names)) return Refuse(trouble, "cannot follow the link " + myWalked);
                continue;
            }
            if (!Enter(name)) return Refuse(trouble, "cannot open the folder " + myWalked);
            const bool fits = names.empty() ? myStat.st_uid == getuid() && !WritableByOthers(myStat)
                                            : OfThisUserOrRoot(myStat);
            if (!fits) {
                trouble = myWalked + (names.empty() ? " must be yours alone"
                                                    : " belongs to another user");
                return -1;
            }
        }
        return std::exchange(myFolder, -1);
    }

private:
    int Refuse(std::string &trouble, const std::string &what) const {
        trouble = what + ": " + std::strerror(errno);
        return -1;
    }

    // Puts the names of the link's target in front of those left, from the root when absolute.
    bool FollowLink(const std::string &name, const std::string &holder, std::deque<std::string> &names) {
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = readlinkat(myFolder, name.c_str(), target.data(), target.size());
        if (length < 0) return false;
        if (length == 0 || static_cast<size_t>(length) >= target.size()) {
            errno = length == 0 ? ENOENT : ENAMETOOLONG;
            return false;
        }
        const std::string path(target.data(), static_cast<size_t>(length));
        myWalked = holder;
        if (path.front() == '/') {
            const int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (root < 0 || fstat(root, &myStat) != 0) return false;
            close(std::exchange(myFolder, root));
            myWalked.clear();
        }
        std::deque<std::string> targetNames = PathNames(path);
        names.insert(names.begin(), targetNames.begin(), targetNames.end());
        return true;
    }

    // Steps into the folder of the name, never through a link.
    bool Enter(const std::string &name) {
        const int next = openat(myFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return false;
        close(std::exchange(myFolder, next));
        return fstat(myFolder, &myStat) == 0;
    }

    const std::string myHome;
    std::string myWalked;  // the way so far, for what is said
    int myFolder = -1;
    struct stat myStat {};
};

}  // namespace

int Open(std::string &path, std::string &trouble) {
    path = UserHome();
    if (path.empty()) {
        trouble = "this account has no home folder";
        return -1;
    }
    const int folder = LockFolderWay(path).Open(trouble);
    path = LockFolderPath(path);
    return folder;
}

std::string Trouble() {
    std::string path, trouble;
    if (const int folder = Open(path, trouble); folder >= 0) close(folder);
    return trouble;
}

void SetHomeForTesting(const std::string &home) {
    std::lock_guard lock(gHomeLock);
    gTestHome = home;
}

}  // namespace lockfolder
