#include "ItemsFolderLock.h"

#include "LockFolder.h"

#include <CoreServices/CoreServices.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::mutex gSayLock;  // every monitor thread opens locks
std::string gLastTrouble;  // what was last said on stderr; empty once a lock folder was had

// Says why protection cannot start, unless that was the last thing said; empty clears it.
void SayTrouble(const std::string &trouble) {
    std::lock_guard lock(gSayLock);
    if (trouble == std::exchange(gLastTrouble, trouble) || trouble.empty()) return;
    std::fprintf(stderr, "TrovemarkAgent: protection cannot start: %s\n", trouble.c_str());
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

void ItemsFolderLock::SetHomeForTesting(const std::string &home) { lockfolder::SetHomeForTesting(home); }

std::string ItemsFolderLock::FolderTrouble() {
    const std::string trouble = lockfolder::Trouble();
    SayTrouble(trouble);
    return trouble;
}

// Asked every moment of a volume at rest: its name is learnt again only once something it rests
// on may have changed (a note changed shows as the note is looked at here).
bool ItemsFolderLock::Names(const std::string &itemsFolder) const {
    if (myName.empty()) return false;
    TMForgetChangedVolumeNote(itemsFolder.c_str());
    const UInt64 stamp = TMLastingNamesStamp();
    {
        std::lock_guard lock(myAnswerLock);
        if (myAnswer && myAnswer->folder == itemsFolder && myAnswer->stamp == stamp) return myAnswer->names;
    }
    const bool names = LockFileNameOf(itemsFolder) == myName;
    std::lock_guard lock(myAnswerLock);
    myAnswer = Answer{itemsFolder, stamp, names};
    return names;
}

// The holder's folder is learnt beside this one's, so that a clash of the two shows: on a worker
// of its own, waited for a moment, as the holder's volume may not answer and this one's monitor
// must not wait on it. A worker still waiting in the kernel is not joined by another.
bool ItemsFolderLock::StillNames() {
    const bool learning =
        myHolderLearnt.valid() && myHolderLearnt.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    if (const std::string holder = learning ? std::string() : OtherHolder(); !holder.empty()) {
        std::packaged_task<void()> learn([holder] {
            TMForgetChangedVolumeNote(holder.c_str());
            LockFileNameOf(holder);
        });
        myHolderLearnt = learn.get_future();
        std::thread(std::move(learn)).detach();
        myHolderLearnt.wait_for(kHolderAnswerTime);
    }
    return Names(myItemsFolder);
}

bool ItemsFolderLock::Open(const std::string &itemsFolder) {
    Close();
    {
        std::lock_guard lock(myAnswerLock);
        myAnswer.reset();
    }
    myName = LockFileNameOf(itemsFolder);
    struct stat st;
    if (myName.empty() || stat(itemsFolder.c_str(), &st) != 0) return false;
    myItemsFolder = itemsFolder;
    myDevice = st.st_dev;
    myNode = st.st_ino;
    std::string trouble;
    myFolderFile = lockfolder::Open(myFolder, trouble);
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
    WriteHolder();
    return true;
}

void ItemsFolderLock::WriteHolder() const {
    const std::string holder =
        std::to_string(myDevice) + " " + std::to_string(myNode) + "\n" + myItemsFolder;
    // Where it cannot be written, one waiting for the lock learns nothing of the holder, and
    // waits as for a holder of its own volume.
    [[maybe_unused]] const ssize_t written =
        ftruncate(myFile, 0) == 0 ? pwrite(myFile, holder.data(), holder.size(), 0) : -1;
}

// Read by the name, not through this lock's file: a holder that let go removed that one.
std::string ItemsFolderLock::OtherHolder() const {
    const int file = openat(myFolderFile, myName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return {};
    char text[4096 + 64];
    const ssize_t size = read(file, text, sizeof text - 1);
    close(file);
    if (size <= 0) return {};
    text[size] = '\0';
    unsigned long long device = 0, node = 0;
    int folderAt = 0;
    if (std::sscanf(text, "%llu %llu\n%n", &device, &node, &folderAt) != 2 || folderAt == 0 || folderAt >= size)
        return {};
    if (device == myDevice && node == myNode) return {};
    return std::string(text + folderAt, static_cast<size_t>(size - folderAt));
}

void ItemsFolderLock::Close() {
    // Removed while still held, so that whoever opened it meanwhile finds it gone once it has
    // the lock, and takes the file of the name instead.
    if (myHeld) unlinkat(myFolderFile, myName.c_str(), 0);
    myHeld = false;
    for (int *fd : {&myFile, &myFolderFile})
        if (*fd >= 0) close(std::exchange(*fd, -1));
}
