// The volumes: mounted local file systems backed by a block device, read from
// /proc/self/mountinfo. Pseudo, memory and network file systems, bind mounts of a sub-folder,
// second mounts of one device and the file system of the home folder (protected through the
// home Trash) are not volumes; a btrfs subvolume mounted on its own is one, with the device
// number its files show. Each volume gets a negative reference number, stable while it stays
// mounted and never reused in the process.
#pragma once
#include <CoreServices/Files.h>

#include <sys/types.h>

#include <ctime>

#include <optional>
#include <string>
#include <vector>

namespace coreservices {

struct Volume {
    FSVolumeRefNum refNum;
    dev_t device;
    std::string mountPoint;
    bool readOnly;
    // No later than its mount: the last look at the mount table that did not list it; none when
    // the process's first look found it.
    std::optional<timespec> unlistedAt;
};

// The volumes mounted now, in the order of the mount table.
std::vector<Volume> MountedVolumes();
std::optional<Volume> VolumeWithRefNum(FSVolumeRefNum refNum);
// The volume whose files show that device number; found in the mount table, without asking
// any volume.
std::optional<Volume> VolumeOnDevice(dev_t device);
// A mount of a block device's file system, the home's too.
struct BlockMount {
    UInt64 mountID;
    dev_t device;
    std::string mountPoint;
    bool fuse;  // served by a FUSE server, which may not answer
};
// The mounts of block devices, in the order they were mounted; found in the mount table, without
// asking any volume.
std::vector<BlockMount> MountedBlockDevices();
// The folder that the mount of that ID is mounted on, when it shows its file system from the
// root (a bind mount of a sub-folder does not).
std::optional<std::string> MountTopOf(UInt64 mountID);
// Whether the mount of that ID is in the table now, with the file system of that device.
bool IsMounted(UInt64 mountID, dev_t device);

// For tests only: read the mount table from `text` instead of /proc/self/mountinfo;
// std::nullopt goes back to the real table.
__attribute__((visibility("default"))) void SetMountInfoForTesting(std::optional<std::string> text);

}  // namespace coreservices
