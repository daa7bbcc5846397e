/*
 * Each call takes the mutex, so the monitor thread's updates and the check's queries on the map
 * never interleave.
 */
#include "FollowedTrees.h"

void FollowedTrees::Follow(const std::string &entry, const std::string &place, ino_t node) {
    std::lock_guard lock(myLock);
    myTrees.insert_or_assign(entry, Tree{place, node});
}

void FollowedTrees::Forget(const std::string &entry) {
    std::lock_guard lock(myLock);
    myTrees.erase(entry);
}

void FollowedTrees::ForgetAll() {
    std::lock_guard lock(myLock);
    myTrees.clear();
}

// An unknown entry gives false.
bool FollowedTrees::Follows(const std::string &entry, const std::string &place, ino_t node) const {
    std::lock_guard lock(myLock);
    const auto found = myTrees.find(entry);
    return found != myTrees.end() && found->second.place == place && found->second.node == node;
}
