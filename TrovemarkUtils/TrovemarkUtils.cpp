/*
 * Implements the C exports. The synchronous file operations pass straight to Utility. The
 * background ones build a task, start it and hand it out as an opaque pointer, and the other task
 * calls cast that pointer back to BackgroundTask. The iterator calls do the same with a
 * VolumeIterator pointer.
 */
#include "TrovemarkUtils.h"

#include "DeleteDirectoryTask.h"
#include "MoveItemTask.h"
#include "TrashItemTask.h"
#include "Utility.h"
#include "VolumeIterator.h"

#include <memory>
#include <string>

namespace {

// The main application reads volume paths on two threads: each thread has its own text.
thread_local std::string tVolumePath;

// The handle of a started task; a task whose worker could not start is dropped.
void *Started(std::unique_ptr<BackgroundTask> task) {
    // On failure the unique_ptr deletes the task here, and Finish in its destructor has no worker
    // to join.
    if (!task->Run()) return nullptr;
    // From here on the caller owns the task until DestroyTask.
    return task.release();
}

VolumeIterator *AsIterator(void *iterator) { return static_cast<VolumeIterator *>(iterator); }

}  // namespace

extern "C" {

Boolean TrashItem(const char *path) {
    if (!path) return false;
    std::string destination;
    // The item's new path in the Trash is discarded.
    return Utility::TrashItem(path, destination);
}

Boolean MoveItem(const char *source, const char *destinationFolder) {
    if (!source || !destinationFolder) return false;
    return Utility::MoveItem(source, destinationFolder);
}

void DeleteDirectory(const char *path) {
    if (path) Utility::DeleteDirectory(path);
}

void *TrashItemInBackground(const char *path, TrovemarkTaskCallback callback) {
    if (!path || !callback) return nullptr;
    return Started(std::make_unique<TrashItemTask>(path, callback));
}

void *MoveItemInBackground(const char *source, const char *destinationFolder, TrovemarkTaskCallback callback) {
    if (!source || !destinationFolder || !callback) return nullptr;
    return Started(std::make_unique<MoveItemTask>(source, destinationFolder, callback));
}

void *DeleteDirectoryInBackground(const char *path, TrovemarkTaskCallback callback) {
    if (!path || !callback) return nullptr;
    return Started(std::make_unique<DeleteDirectoryTask>(path, callback));
}

// The virtual destructor runs the subclass's destructor, which waits for the worker before the
// completion source is removed.
void DestroyTask(void *task) { delete static_cast<BackgroundTask *>(task); }

const char *GetPathForTrashedItem(void *task) {
    // The handle is cast to the base class first, so that dynamic_cast can tell a trash task from
    // the other kinds.
    const auto *trashTask = dynamic_cast<const TrashItemTask *>(static_cast<BackgroundTask *>(task));
    return trashTask ? trashTask->DestinationPath().c_str() : nullptr;
}

SInt32 GetErrorForTrashedItem(void *task) {
    const auto *trashTask = dynamic_cast<const TrashItemTask *>(static_cast<BackgroundTask *>(task));
    return trashTask ? trashTask->Error() : SInt32(paramErr);
}

void *VolumeIteratorCreate(void) { return new VolumeIterator; }

Boolean VolumeIteratorNext(void *iterator) { return iterator && AsIterator(iterator)->Next(); }

const char *VolumeIteratorGetVolumePath(void *iterator) {
    if (!iterator) return nullptr;
    // The path is copied into this thread's own text, so the returned pointer outlives the
    // temporary string.
    tVolumePath = AsIterator(iterator)->VolumePath();
    return tVolumePath.c_str();
}

SInt32 VolumeIteratorGetVolumeRefNum(void *iterator) { return iterator ? AsIterator(iterator)->VolumeRefNum() : 0; }

void VolumeIteratorClose(void *iterator) { delete AsIterator(iterator); }

}  // extern "C"
