/*
 * Keeps, per entry, where it was last seen resting (place, inode, change time) with an id and an
 * optional proof, all under one lock. Find answers the proof only while all three still match, and
 * Prove records one only for the rest it was computed for. A disproved entry stays disproved,
 * since neither Forget nor ForgetAll clears that set.
 */
#include "RestingProofs.h"

#include "FileTimes.h"

void RestingProofs::Rests(const std::string &entry, const std::string &place, ino_t node, const timespec &changed,
                          const std::optional<Utility::Held> &proof) {
    // An unchanged rest keeps its id and proof; any change starts a new id with the given proof.
    if (Find(entry, place, node, changed).rest) return;
    std::lock_guard lock(myLock);
    myRests.insert_or_assign(entry, Rest{place, node, changed, ++myCount, proof});
}

void RestingProofs::Forget(const std::string &entry) {
    std::lock_guard lock(myLock);
    myRests.erase(entry);
}

void RestingProofs::ForgetAll() {
    std::lock_guard lock(myLock);
    myRests.clear();
}

void RestingProofs::Disprove(const std::string &entry) {
    std::lock_guard lock(myLock);
    myDisproved.insert(entry);
}

RestingProofs::Found RestingProofs::Find(const std::string &entry, const std::string &place, ino_t node,
                                         const timespec &changed) const {
    std::lock_guard lock(myLock);
    if (myDisproved.contains(entry)) return {0, Utility::Held::No};
    const auto found = myRests.find(entry);
    if (found == myRests.end() || found->second.place != place || found->second.node != node ||
        !Utility::SameTime(found->second.changed, changed))
        return {};
    return {found->second.id, found->second.proof};
}

void RestingProofs::Prove(const std::string &entry, uint64_t rest, Utility::Held held) {
    std::lock_guard lock(myLock);
    if (const auto found = myRests.find(entry); found != myRests.end() && found->second.id == rest)
        found->second.proof = held;
}
