// Special folders: only the Trash, which is the files/ folder of a freedesktop Trash.
#include <CoreServices/Files.h>

#include "TrashFolders.h"
#include "Volumes.h"

using namespace coreservices;

// Only the Trash folder type is found, and any other type gives fnfErr; kUserDomain asks for the
// home Trash, while any other number must name a mounted volume (nsvErr when none does), whose own
// Trash is looked up.
extern "C" OSErr FSFindFolder(FSVolumeRefNum vRefNum, OSType folderType, Boolean createFolder, FSRef *foundRef) {
    if (!foundRef) return paramErr;
    if (folderType != kTrashFolderType) return fnfErr;
    Trash trash;
    OSErr status;
    if (vRefNum == kUserDomain) {
        status = FindHomeTrash(createFolder, trash);
    } else {
        const std::optional<Volume> volume = VolumeWithRefNum(vRefNum);
        if (!volume) return nsvErr;
        status = FindTrashFor(volume->device, volume->mountPoint, createFolder, trash);
    }
    if (status != noErr) return status;
    // The reference is to the Trash's files/ folder, where trashed items sit, rather than to the
    // Trash folder itself.
    return static_cast<OSErr>(FSPathMakeRef(reinterpret_cast<const UInt8 *>(trash.Files().c_str()), foundRef, nullptr));
}
