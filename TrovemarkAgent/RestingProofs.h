// The folders of a Trash that its monitor found at rest (settled, every folder of their trees
// watched, nothing in them kept by a copy beside other links of its file), by entry, and what a
// walk of the kept tree proved of each since: how it holds what its entry keeps. A proof stands
// until the monitor sees a change in the folder's tree, so that where only such a walk tells the
// item (no birth time vouches for its inode number), a check of a Trash at rest walks nothing.
// The monitor thread notes rests, with the proof its scan made, and forgets them; the check
// thread asks and proves.
#pragma once

#include "KeptTree.h"

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class RestingProofs {
public:
    // The entry's folder at `place`, of inode `node` and status-change time `changed`, is at
    // rest; a proof made of it stands unless it is another folder or lies elsewhere now. A rest
    // that begins now starts with `proof`, when one was made since the folder last changed.
    void Rests(const std::string &entry, const std::string &place, ino_t node, const timespec &changed,
               const std::optional<Utility::Held> &proof = std::nullopt);
    void Forget(const std::string &entry);
    void ForgetAll();
    // The entry's folder was found holding a file with other bytes than the one kept, though of
    // its size and time (written in place where no other link tells it): it holds no more what
    // was kept, at rest or not, for as long as the monitor lives (the folder is kept anew, and
    // the entry goes to "Deleted" with the old bytes).
    void Disprove(const std::string &entry);
    // Forgets the rest of every entry but those `keeps` answers true for.
    template <class Keeps>
    void ForgetUnless(Keeps keeps) {
        std::lock_guard lock(myLock);
        std::erase_if(myRests, [&](const auto &rest) { return !keeps(rest.first); });
    }

    // What is known of the entry's item found at `place` with that inode and status-change time:
    // the rest it lies in (0: none) and the proof made in it, if any (Held::No where disproved).
    struct Found {
        uint64_t rest = 0;
        std::optional<Utility::Held> proof;
    };
    Found Find(const std::string &entry, const std::string &place, ino_t node, const timespec &changed) const;
    // Keeps the proof made in that rest, unless it ended meanwhile.
    void Prove(const std::string &entry, uint64_t rest, Utility::Held held);

private:
    struct Rest {
        std::string place;
        ino_t node;
        timespec changed;
        uint64_t id;
        std::optional<Utility::Held> proof;
    };
    mutable std::mutex myLock;
    std::map<std::string, Rest> myRests;
    std::set<std::string> myDisproved;
    uint64_t myCount = 0;
};
