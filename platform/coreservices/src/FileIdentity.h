// Who a file-system object is: its device and inode now, its kind, its birth time (0 where
// the file system keeps none), and a name of its file system that outlives the device
// number, which changes when a volume is plugged in again or mounted through another device.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>

namespace coreservices {

struct FileIdentity {
    UInt64 device = 0;
    UInt64 node = 0;
    UInt32 kind = 0;  // the S_IFMT bits
    SInt64 birthSeconds = 0;
    UInt32 birthNanoseconds = 0;
    UInt64 mountID = 0;
};

// The object at the path itself (a symbolic link is not followed).
std::optional<FileIdentity> FileIdentityAt(const std::string &path);
// Both were born at the same time, or one of them has no birth time to tell.
bool SameBirth(SInt64 seconds, UInt32 nanoseconds, SInt64 otherSeconds, UInt32 otherNanoseconds);
// "uuid:<UUID>" of the object's file system when it has one (udev's by-uuid links, else a
// probe of the device), else "fsid:<hex>" when statfs tells one, else empty.
std::string FileSystemOf(const FileIdentity &identity, const std::string &path);

}  // namespace coreservices
