// Running part of a test in a forked child: in a private mount namespace where it may
// loop-mount volumes that vanish with it, or as another user. The child reports back named
// values, which the test checks in the parent.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Named values; a value may hold newlines.
using Report = std::map<std::string, std::string>;

// Runs body in a forked child and answers its report; a child that throws or dies answers
// {"error": why}.
Report RunInChild(const std::function<Report()> &body);

// In a child: a private mount namespace, so that its mounts are seen by nobody else.
void EnterPrivateMountNamespace();
// In a child: become the user and group, without supplementary groups.
void BecomeUser(unsigned uid, unsigned gid);

// An account made for one test (useradd, as root) whose home in the password database is the
// folder given, made and given to it; removed with its group when the object goes.
class ThrowAwayAccount {
public:
    explicit ThrowAwayAccount(const std::string &home);
    ~ThrowAwayAccount();
    ThrowAwayAccount(const ThrowAwayAccount &) = delete;
    ThrowAwayAccount &operator=(const ThrowAwayAccount &) = delete;
    unsigned Uid() const { return myUid; }
    unsigned Gid() const { return myGid; }
    // Why this machine cannot make one, or the empty text when it can.
    static std::string WhyNot();

private:
    std::string myName;
    unsigned myUid = 0;
    unsigned myGid = 0;
};

// Why this machine cannot loop-mount volumes, or the empty text when it can.
std::string WhyNoLoopMounts();
// Makes an ext4 image (no reserved blocks) and loop-mounts it at the folder, made when missing.
void MountExt4(const std::string &image, const std::string &folder, const std::string &options = "rw",
               int megabytes = 8);
// Why this machine cannot mount NTFS and FAT volumes through FUSE, or the empty text when it can.
std::string WhyNoFuseMounts();
// The FUSE servers of sticks: ntfs-3g (file system "fuseblk", listed as a volume) and fusefat
// ("fuse.fusefat", which neither renames without replacing nor makes hard links).
enum class FuseKind { Ntfs, Fat };
// In a child with a private mount namespace: an image of the kind (made afresh) on a loop
// device, served through FUSE. Unmounted, and its loop device released, when the object goes,
// so that no server lingers.
class FuseVolume {
public:
    FuseVolume(FuseKind kind, const std::string &image, const std::string &folder, int megabytes = 8);
    ~FuseVolume();
    FuseVolume(const FuseVolume &) = delete;
    FuseVolume &operator=(const FuseVolume &) = delete;

private:
    std::string myFolder;
    std::string myDevice;
};
// Runs the command; throws with its output when it fails.
void RunOrThrow(const std::vector<std::string> &argv);

}  // namespace testsupport
