// Running part of a test in a forked child: in a private mount namespace where it may
// loop-mount volumes that vanish with it, or as another user. The child reports back named
// values, which the test checks in the parent.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class LockFile;

// Named values; a value may hold newlines.
using Report = std::map<std::string, std::string>;

// Runs body in a forked child and answers its report; a child that throws or dies answers
// {"error": why}.
Report RunInChild(const std::function<Report()> &body);
// Runs each body in a forked child of its own, all at once, and answers their reports in turn.
// All are forked by the calling thread: a child forked while another thread allocates may find a
// sanitizer's allocator locked for good.
std::vector<Report> RunInChildren(const std::vector<std::function<Report()>> &bodies);

// In a child: a private mount namespace, so that its mounts are seen by nobody else.
void EnterPrivateMountNamespace();
// In a private mount namespace: the machine's volumes (whole file systems of a device) are taken
// out of it, but those holding a path kept, so that a program started from here sees no volume
// of the machine but those, and none that hangs. Lazily: one that hangs does not hold this up.
void HideMachineVolumes(const std::vector<std::string> &kept);
// In a child: become the user and group, without supplementary groups.
void BecomeUser(unsigned uid, unsigned gid);
// Whether the process is gone, or left only to be reaped.
bool Ended(pid_t pid);

// An account made for one test (useradd, as root) whose home in the password database is the
// folder given, made and given to it; removed with its group when the object goes, what still
// runs as it ended first, waiting while other runs add or remove theirs. Its name is
// the run's own (no other run, in a PID namespace or not, makes it), and a lock held while the
// process lives tells other runs that it is in use: what runs that were stopped left (accounts
// whose lock is there and free and whose home is there, and the temporary folders of their
// homes) is removed before the first account is made. An account whose lock or home cannot be
// seen (another run's, in a mount namespace with a /tmp of its own) is left alone.
class ThrowAwayAccount {
public:
    explicit ThrowAwayAccount(const std::string &home);
    ~ThrowAwayAccount();
    ThrowAwayAccount(const ThrowAwayAccount &) = delete;
    ThrowAwayAccount &operator=(const ThrowAwayAccount &) = delete;
    unsigned Uid() const { return myUid; }
    unsigned Gid() const { return myGid; }
    // Why this machine cannot make one (or what stopped runs left cannot be removed), or the
    // empty text when it can.
    static std::string WhyNot();

private:
    // Removes the account, ending what runs as it and waiting on other runs that change accounts.
    void Remove();

    std::string myName;
    std::unique_ptr<LockFile> myLock;
    unsigned myUid = 0;
    unsigned myGid = 0;
};

// Why this machine cannot loop-mount volumes, or the empty text when it can.
std::string WhyNoLoopMounts();
// A loop device for the image (that device when one is named, else the first free one), let go
// by the kernel once neither this object nor what mounted it holds it any more: when the test
// ends, however it ends, and the volume's server with it. Held open by a process of its own that
// dies with the calling thread's process: a descriptor of the test's own would be inherited by
// every child it forks (an agent run as another user), which would keep the device busy.
class LoopDevice {
public:
    explicit LoopDevice(const std::string &image, const std::string &device = {});
    ~LoopDevice();
    LoopDevice(const LoopDevice &) = delete;
    LoopDevice &operator=(const LoopDevice &) = delete;
    const std::string &Path() const { return myPath; }
    operator const std::string &() const { return myPath; }

private:
    std::string myPath;
    pid_t myHolder = 0;
};
// Makes an ext4 image (no reserved blocks) and loop-mounts it at the folder, made when missing.
// An inode size of 128 bytes (0: mkfs's own) leaves no room for birth times.
void MountExt4(const std::string &image, const std::string &folder, const std::string &options = "rw",
               int megabytes = 8, int inodeSize = 0);
// Why this machine cannot make and mount btrfs volumes, or the empty text when it can.
std::string WhyNoBtrfs();
// Makes a btrfs image holding the subvolumes and loop-mounts its top level at the folder (made
// when missing); answers the loop device, through which each subvolume can be mounted on its
// own (mount -o subvol=NAME). The device is let go with its last mount.
std::string MountBtrfs(const std::string &image, const std::string &folder, const std::vector<std::string> &subvolumes);
// Why this machine cannot mount NTFS, FAT and exFAT volumes through FUSE, or the empty text when it can.
std::string WhyNoFuseMounts();
// The FUSE servers of sticks: ntfs-3g (file system "fuseblk", listed as a volume), fusefat
// ("fuse.fusefat", which neither renames without replacing nor makes hard links) and
// exfat-fuse ("fuseblk" too, whose inode numbers change at every mount).
enum class FuseKind { Ntfs, Fat, ExFat };
// The command that makes a file system of the kind on the image, and the one that serves the
// device's file system at the folder.
std::vector<std::string> FuseFormatCommand(FuseKind kind, const std::string &image);
std::vector<std::string> FuseMountCommand(FuseKind kind, const std::string &device, const std::string &folder);
// Runs a FUSE mount command (its server goes on in the background) so that the server is killed
// when the calling thread's process ends, however it ends: no server outlives its test, holding
// its loop device. Throws with the command's output when it fails, and when it has not ended
// within two minutes (it is then killed).
void MountThroughFuse(const std::vector<std::string> &command);
// In a child with a private mount namespace: an image of the kind (made afresh) on a loop
// device, served through FUSE. Unmounted, and its loop device released, when the object goes,
// so that no server lingers; a server that does not answer then is killed a few seconds later.
class FuseVolume {
public:
    FuseVolume(FuseKind kind, const std::string &image, const std::string &folder, int megabytes = 8);
    ~FuseVolume();
    FuseVolume(const FuseVolume &) = delete;
    FuseVolume &operator=(const FuseVolume &) = delete;

    // The server stops answering (SIGSTOP), as that of a failing stick or of a share whose server
    // went away: whoever asks the volume waits in the kernel until Answer lets the server go on.
    void Hang();
    void Answer();
    // The server that runs on in the background; 0 when it cannot be found.
    pid_t Server();

private:
    FuseKind myKind;
    std::string myFolder;
    LoopDevice myDevice;
    pid_t myServer = 0;  // found when first asked for
    bool myHung = false;
};
// The threads of the process that wait in the kernel for a FUSE server's answer.
int ThreadsWaitingOnFuse(pid_t pid);
// In a child with a private mount namespace: an empty /run of its own, so that udev's
// database (which cannot run here) is what the child writes with RecordAsUdevDoes, or none.
void HideUdevDatabase();
// udev's record of the block device: its file system's UUID and type, as udev writes it.
void RecordAsUdevDoes(dev_t device, const std::string &uuid, const std::string &type);
// Runs the command; throws with its output when it fails.
void RunOrThrow(const std::vector<std::string> &argv);

}  // namespace testsupport
