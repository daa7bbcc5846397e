// The folders of a Trash that its monitor follows: mirrored by its last scan and watched since,
// their own watch never ended, so that the folder standing at that place with that inode number
// is the very one mirrored, whatever changed inside it. A check takes such a folder for its
// entry's item without asking what it holds (a change there is the next scan's to mirror, its
// replaced bytes set aside in "Deleted"). The monitor thread notes and forgets; the check asks.
#pragma once

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

class FollowedTrees {
public:
    void Follow(const std::string &entry, const std::string &place, ino_t node);
    void Forget(const std::string &entry);
    void ForgetAll();
    // Forgets every entry but those `keeps` answers true for; true when some were forgotten.
    template <class Keeps>
    bool ForgetUnless(Keeps keeps) {
        std::lock_guard lock(myLock);
        return std::erase_if(myTrees, [&](const auto &tree) { return !keeps(tree.first); }) > 0;
    }
    bool Follows(const std::string &entry, const std::string &place, ino_t node) const;

private:
    struct Tree {
        std::string place;
        ino_t node;
    };
    mutable std::mutex myLock;
    std::map<std::string, Tree> myTrees;
};
