/* libTrovemarkUtils: the exports that the main application looks up by name.
   Paths are zero-terminated UTF-8 POSIX paths, copied before anything else is done; null
   arguments answer false or null and start nothing. Texts answered stay the library's. */
#pragma once

#include <CoreFoundation/CFBase.h>

#define TROVEMARK_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The completion callback: the task handle and whether its work succeeded; called at most
   once per task, on the main thread, from the main run loop in its default mode. */
typedef void (*TrovemarkTaskCallback)(void *task, Boolean ok);

TROVEMARK_EXPORT Boolean TrashItem(const char *path);
TROVEMARK_EXPORT Boolean MoveItem(const char *source, const char *destinationFolder);
TROVEMARK_EXPORT void DeleteDirectory(const char *path);

/* Background tasks: a handle, or null when refused; every handle goes to DestroyTask, which
   waits for the work. A task destroyed before its completion call never makes it. */
TROVEMARK_EXPORT void *TrashItemInBackground(const char *path, TrovemarkTaskCallback callback);
TROVEMARK_EXPORT void *MoveItemInBackground(const char *source, const char *destinationFolder,
                                            TrovemarkTaskCallback callback);
TROVEMARK_EXPORT void *DeleteDirectoryInBackground(const char *path, TrovemarkTaskCallback callback);
TROVEMARK_EXPORT void DestroyTask(void *task);
/* A trash task's new path of its item (empty when the move failed), valid until DestroyTask;
   null for a null handle or another kind of task. Asked after the completion call. */
TROVEMARK_EXPORT const char *GetPathForTrashedItem(void *task);
/* Why a trash task's item did not arrive, as a file error (permErr, dskFulErr, ...); noErr
   when it arrived or before the work has ended; paramErr for a null handle or another kind
   of task. Asked after the completion call. */
TROVEMARK_EXPORT SInt32 GetErrorForTrashedItem(void *task);

/* Volumes other than the startup volume with free space, a Trash and a file URL. */
TROVEMARK_EXPORT void *VolumeIteratorCreate(void);
TROVEMARK_EXPORT Boolean VolumeIteratorNext(void *iterator);
/* Valid until the next call of this function on the same thread. */
TROVEMARK_EXPORT const char *VolumeIteratorGetVolumePath(void *iterator);
/* The signed 16-bit reference number, widened with its sign. */
TROVEMARK_EXPORT SInt32 VolumeIteratorGetVolumeRefNum(void *iterator);
TROVEMARK_EXPORT void VolumeIteratorClose(void *iterator);

#ifdef __cplusplus
}
#endif
