// Who a file-system object is: its device and inode now, its kind, its birth time (0 where
// the file system keeps none), what it holds (size and modification time), and a name of its
// file system that outlives the device number, which changes when a volume is plugged in again
// or mounted through another device.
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
    UInt64 size = 0;
    SInt64 modSeconds = 0;
    UInt32 modNanoseconds = 0;
};

// The object at the path itself (a symbolic link is not followed).
std::optional<FileIdentity> FileIdentityAt(const std::string &path);
// Both were born at the same time, or one of them has no birth time to tell.
bool SameBirth(SInt64 seconds, UInt32 nanoseconds, SInt64 otherSeconds, UInt32 otherNanoseconds);
// What is learnt once of the mounted file system that holds an object.
struct FileSystemFacts {
    // The name noted on the volume (NoteFileSystem) when there is one and the device tells no
    // other UUID, else "uuid:<UUID>" when it has one (a probe of the device, else udev's record
    // of it or its by-uuid links), else "fsid:<hex>" when statfs tells one, else empty; never
    // the name another volume mounted now keeps (a copy or clone of it; the one whose device
    // tells the name over one whose note alone does, else the one mounted first): the volume
    // takes a name made up for it, noted on it before it is used.
    std::string name;
    // False where the file system hands out inode numbers anew at every mount, or even while
    // mounted (FAT and exFAT, through the kernel or FUSE), or where nothing the device tells
    // vouches for a FUSE server's: there an inode number names nothing for long.
    bool nodesLast = true;
};
FileSystemFacts FileSystemFactsOf(const FileIdentity &identity, const std::string &path);
// Its name alone.
std::string FileSystemOf(const FileIdentity &identity, const std::string &path);
// Notes on the volume holding the path, in this user's folder of ".Trovemark" at its top (which
// must be there), the name and type of its file system as learnt now, so that they are learnt
// from there when nothing else tells them; a volume that names itself nowhere gets a name made
// up once. False when nothing could be noted.
bool NoteFileSystem(const std::string &path);
// A number that changes whenever a lasting name (FileSystemOf, the mount's place in the table)
// may have changed: a mount made, ended or changed, what was learnt of a volume learnt anew or
// forgotten (a note changed, a clash found). Read before the names it vouches for.
UInt64 LastingNamesStamp();
// Forgets what was learnt of the volume holding the path when the note on it is no longer the
// one it was learnt from, so that it is learnt anew.
void ForgetChangedNote(const std::string &path);

// For tests only: act as a kernel without unique mount IDs (before Linux 6.8) when false.
__attribute__((visibility("default"))) void SetUniqueMountIDsForTesting(bool available);

}  // namespace coreservices
