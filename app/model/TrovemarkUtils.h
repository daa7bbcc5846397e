// The main application's side of libTrovemarkUtils, and the small file functions used around
// it. The library is never linked: each export is looked up by name in it at every call, so a
// missing library or export raises framework::FunctionNotFoundException in the operation that
// needed it, naming the function and "libTrovemarkUtils.so".
#pragma once

#include <FileItem.h>
#include <SoftLink.h>
#include <Variant.h>

#include <QImage>

#include <cstdint>
#include <memory>

namespace model::TrovemarkUtils {

// The library, opened on first use from the program's library path.
const framework::SoftLibrary &Library();

// -1, 0 or 1: the order of two values (numbers by value, texts without regard to case, other
// kinds by kind); 0 when they have none.
int32_t CompareForSorting(const framework::Variant &a, const framework::Variant &b);
// Deletes the tree at the POSIX path now, never following a link; reports nothing.
void DeleteRecursively(const QString &path);
// The process's user id in plain decimal ("getuid" looked up in System.framework).
QString UserIDText();
// <volume>/.Trovemark when all the volume's users may share it: a real folder on the volume,
// the user's own or anyone's with the sticky bit; nil otherwise. NilObjectException for nil.
std::shared_ptr<framework::FileItem> SharedFolderFor(const std::shared_ptr<framework::FileItem> &volume);
// <volume>/.Trovemark/<user id>, whether or not it exists; nil when the volume has no
// ".Trovemark" to share. NilObjectException for a nil volume.
std::shared_ptr<framework::FileItem> ItemsFolderFor(const std::shared_ptr<framework::FileItem> &volume);
// The folder is, as it stands now, an items folder of the user inside `root` (a volume's root
// or the home folder): a real folder of the user on the root's device, below it only through
// real folders on that device that are the user's or sticky. Asked again just before anything
// in an items folder is deleted, since another user may have swapped a folder for a link.
bool IsOwnItemsFolder(const std::shared_ptr<framework::FileItem> &root, const std::shared_ptr<framework::FileItem> &folder);
// Start the library's background delete or trash of the item, with BackgroundTask::Callback
// as the completion; the task handle, or null when the library refused.
void *DeleteInBackground(const std::shared_ptr<framework::FileItem> &item);
void *TrashInBackground(const std::shared_ptr<framework::FileItem> &item);
// The file item at the path in the path mode (FileItem::kPOSIXPath); nil instead of an error.
std::shared_ptr<framework::FileItem> PathToFolderItem(const QString &path, int32_t mode);
// The item's 16-by-16 icon; a null picture off the GUI thread. NilObjectException for nil.
QImage IconForFile(const std::shared_ptr<framework::FileItem> &item);

}  // namespace model::TrovemarkUtils
