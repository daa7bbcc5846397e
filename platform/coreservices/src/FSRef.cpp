// References to file-system objects. A reference keeps the path and the identity (device,
// inode, birth time) that the object had when the reference was made; it is valid while that
// path still names that object, and not a new one born on its freed inode.
#include <CoreServices/Files.h>

#include "FileErrors.h"
#include "FileIdentity.h"
#include "Volumes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using coreservices::ErrorFromErrno;

bool StillNamesSameObject(const FSRef &ref, struct stat &st) {
    const auto id = coreservices::FileIdentityAt(ref.path);
    return id && id->device == ref.device && id->node == ref.node &&
           coreservices::SameBirth(id->birthSeconds, id->birthNanoseconds, ref.birthSeconds, ref.birthNanoseconds) &&
           lstat(ref.path, &st) == 0 && st.st_ino == ref.node;
}

void SetIdentity(FSRef &ref, const coreservices::FileIdentity &id) {
    ref.device = id.device;
    ref.node = id.node;
    ref.birthSeconds = id.birthSeconds;
    ref.birthNanoseconds = id.birthNanoseconds;
}

}  // namespace

extern "C" {

OSStatus FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory) {
    if (!path || !ref) return paramErr;
    const size_t length = std::strlen(reinterpret_cast<const char *>(path));
    if (length == 0) return fnfErr;
    if (length >= sizeof ref->path) return bdNamErr;
    // The object itself, not what a symbolic link points at: the Trash holds links as links.
    const auto id = coreservices::FileIdentityAt(reinterpret_cast<const char *>(path));
    if (!id) return ErrorFromErrno(errno);
    std::memcpy(ref->path, path, length + 1);
    SetIdentity(*ref, *id);
    if (isDirectory) *isDirectory = id->kind == S_IFDIR;
    return noErr;
}

OSStatus FSRefMakePath(const FSRef *ref, UInt8 *path, UInt32 maxPathSize) {
    if (!ref || !path || maxPathSize == 0) return paramErr;
    const size_t length = std::strlen(ref->path);
    if (length + 1 > maxPathSize) return bdNamErr;
    std::memcpy(path, ref->path, length + 1);
    return noErr;
}

OSErr FSGetCatalogInfo(const FSRef *ref, FSCatalogInfoBitmap whichInfo, FSCatalogInfo *info, void *, void *,
                       FSRef *parentRef) {
    if (!ref) return paramErr;
    struct stat st;
    if (!StillNamesSameObject(*ref, st)) return fnfErr;

    std::string parent(ref->path);
    const size_t slash = parent.find_last_of('/');
    parent = slash == 0 ? "/" : parent.substr(0, slash == std::string::npos ? 0 : slash);
    struct stat parentStat {};
    const bool needParent = (whichInfo & kFSCatInfoParentDirID) || parentRef;
    const auto parentID = needParent ? coreservices::FileIdentityAt(parent) : std::nullopt;
    if (needParent && (!parentID || lstat(parent.c_str(), &parentStat) != 0)) return fnfErr;

    if (info) {
        if (whichInfo & kFSCatInfoParentDirID) info->parentDirID = static_cast<UInt32>(parentStat.st_ino);
        if (whichInfo & kFSCatInfoNodeID) info->nodeID = static_cast<UInt32>(st.st_ino);
        if (whichInfo & kFSCatInfoDataSizes) info->dataLogicalSize = static_cast<UInt64>(st.st_size);
        if (whichInfo & kFSCatInfoVolume) {
            const auto volume = coreservices::VolumeOnDevice(st.st_dev);
            info->volume = volume ? volume->refNum : FSVolumeRefNum{kFSInvalidVolumeRefNum};
        }
    }
    if (parentRef) {
        std::memcpy(parentRef->path, parent.c_str(), parent.size() + 1);
        SetIdentity(*parentRef, *parentID);
    }
    return noErr;
}

}  // extern "C"
