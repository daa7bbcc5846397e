#include "VolumeIterator.h"

#include "CFHolder.h"

#include <optional>

namespace {

// The POSIX path of the volume's root, when the volume is reached through a file URL.
std::optional<std::string> FileURLPath(FSVolumeRefNum refNum) {
    CFURLRef url = nullptr;
    if (FSCopyURLForVolume(refNum, &url) != noErr || !url) return std::nullopt;
    const CFHolder<CFURLRef> holder(url);
    const CFHolder<CFStringRef> scheme(CFURLCopyScheme(url));
    if (!scheme || CFStringCompare(scheme.get(), CFSTR("file"), kCFCompareCaseInsensitive) != kCFCompareEqualTo)
        return std::nullopt;
    UInt8 path[1024];
    if (!CFURLGetFileSystemRepresentation(url, true, path, sizeof path)) return std::nullopt;
    return std::string(reinterpret_cast<const char *>(path));
}

}  // namespace

bool VolumeIterator::Next() {
    // A step that finds no volume at the index keeps it, so a volume mounted there later is
    // found by the next step.
    for (;; ++myIndex) {
        FSVolumeRefNum refNum = kFSInvalidVolumeRefNum;
        FSVolumeInfo info{};
        const OSErr status = FSGetVolumeInfo(kFSInvalidVolumeRefNum, static_cast<FSVolumeIndex>(myIndex), &refNum,
                                             kFSVolInfoFlags | kFSVolInfoSizes, &info, nullptr, nullptr);
        if (status == nsvErr) return false;
        if (status != noErr || (info.flags & kFSVolFlagDefaultVolumeMask) || info.freeBytes == 0) continue;
        // Finding the Trash makes it when missing; a volume that cannot have one is skipped.
        FSRef trash;
        if (FSFindFolder(refNum, kTrashFolderType, kCreateFolder, &trash) != noErr) continue;
        const std::optional<std::string> path = FileURLPath(refNum);
        if (!path) continue;
        myPath = *path;
        myRefNum = refNum;
        ++myIndex;
        return true;
    }
}
