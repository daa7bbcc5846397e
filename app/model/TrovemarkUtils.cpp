/*
 * Helpers for a volume's shared ".Trovemark" folder and the user's items folder in it, plus calls
 * into a library loaded at run time and a sort comparator for Variants. SharedFolderFor checks
 * that the shared folder is usable, ItemsFolderFor names the user's folder inside it, and
 * IsOwnItemsFolder checks a candidate path by path before it is deleted. The deleting, trashing
 * and user-id calls all reach their functions through TM_SOFT, on Library() or the system.
 */
#include "TrovemarkUtils.h"

#include "BackgroundTask.h"

#include "TrovemarkUtils/TrovemarkUtils.h"

#include <Errors.h>
#include <FileIcon.h>

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <compare>

namespace model::TrovemarkUtils {
namespace {

using framework::Variant;

// Every kind but Nil and Text counts as a number, so Boolean compares as 0 or 1.
bool IsNumber(Variant::Kind kind) { return kind != Variant::Kind::Nil && kind != Variant::Kind::Text; }

double NumberOf(const Variant &value) {
    switch (value.Type()) {
    case Variant::Kind::Boolean: return value.Value<bool>() ? 1 : 0;
    case Variant::Kind::Int32: return value.Value<int32_t>();
    case Variant::Kind::Int64: return static_cast<double>(value.Value<int64_t>());
    case Variant::Kind::Single: return value.Value<float>();
    case Variant::Kind::Double: return value.Value<double>();
    default: return 0;
    }
}

std::partial_ordering Order(const Variant &a, const Variant &b) {
    if (a.Type() == Variant::Kind::Int64 && b.Type() == Variant::Kind::Int64)
        return a.Value<int64_t>() <=> b.Value<int64_t>();  // exactly, beyond a double's 53 bits
    // Mixed numeric kinds compare as doubles; NaN gives an unordered result.
    if (IsNumber(a.Type()) && IsNumber(b.Type())) return NumberOf(a) <=> NumberOf(b);
    if (a.Type() == Variant::Kind::Text && b.Type() == Variant::Kind::Text)
        return QString::compare(a.Value<QString>(), b.Value<QString>(), Qt::CaseInsensitive) <=> 0;
    // Kinds apart: nothing first, then numbers, then texts.
    const auto rank = [](Variant::Kind kind) { return kind == Variant::Kind::Nil ? 0 : IsNumber(kind) ? 1 : 2; };
    return rank(a.Type()) <=> rank(b.Type());
}

}  // namespace

// A function-local static, built on the first call and kept for the process.
const framework::SoftLibrary &Library() {
    static const framework::SoftLibrary library("libTrovemarkUtils.so", "libTrovemarkUtils.so");
    return library;
}

int32_t CompareForSorting(const Variant &a, const Variant &b) {
    const std::partial_ordering order = Order(a, b);
    // An unordered result, as with NaN, falls through to 0.
    if (order < 0) return -1;
    if (order > 0) return 1;
    return 0;
}

void DeleteRecursively(const QString &path) {
    // The path is passed in the file-name encoding that QFile::encodeName gives.
    TM_SOFT(Library(), DeleteDirectory)(QFile::encodeName(path).constData());
}

QString UserIDText() { return QString::number(TM_SOFT(framework::System(), getuid)()); }

std::shared_ptr<framework::FileItem> SharedFolderFor(const std::shared_ptr<framework::FileItem> &volume) {
    constexpr int32_t kSticky = 01000;
    const std::shared_ptr<framework::FileItem> shared = framework::NotNil(volume).Child(".Trovemark");
    // Usable when it is a folder, is the user's own or has the sticky bit, and is on the same
    // volume as the root, so a folder from another volume mounted there is refused.
    const bool usable = shared->IsFolder() && (shared->IsOwnedByUser() || (shared->Permissions() & kSticky)) &&
                        shared->VolumeRefNum() == volume->VolumeRefNum();
    return usable ? shared : nullptr;
}

std::shared_ptr<framework::FileItem> ItemsFolderFor(const std::shared_ptr<framework::FileItem> &volume) {
    const std::shared_ptr<framework::FileItem> shared = SharedFolderFor(volume);
    return shared ? shared->Child(UserIDText()) : nullptr;
}

bool IsOwnItemsFolder(const std::shared_ptr<framework::FileItem> &root, const std::shared_ptr<framework::FileItem> &folder) {
    struct stat top, st;
    // The root is read with stat, following links, for its device to compare against.
    if (!root || !folder || stat(root->NativePath().c_str(), &top) != 0) return false;
    const std::string &base = root->NativePath();
    // The slash keeps "/mnt/a" from matching a folder under "/mnt/ab".
    const std::string prefix = base == "/" ? base : base + "/";
    std::string path = folder->NativePath();
    if (!path.starts_with(prefix)) return false;
    // The folder itself must be a real directory (lstat does not follow links), on the root's
    // device, and owned by the caller.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != top.st_dev || st.st_uid != getuid())
        return false;
    // The folders between: a shared ".Trovemark" may be another user's, but then sticky.
    for (path.resize(path.find_last_of('/')); path.size() > base.size(); path.resize(path.find_last_of('/'))) {
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != top.st_dev) return false;
        if (st.st_uid != getuid() && !(st.st_mode & S_ISVTX)) return false;
    }
    return true;
}

// The export is looked up first: a missing one raises before the item is looked at.
void *DeleteInBackground(const std::shared_ptr<framework::FileItem> &item) {
    auto *start = TM_SOFT(Library(), DeleteDirectoryInBackground);
    return start(framework::NotNil(item).NativePath().c_str(), &BackgroundTask::Callback);
}

void *TrashInBackground(const std::shared_ptr<framework::FileItem> &item) {
    auto *start = TM_SOFT(Library(), TrashItemInBackground);
    return start(framework::NotNil(item).NativePath().c_str(), &BackgroundTask::Callback);
}

std::shared_ptr<framework::FileItem> PathToFolderItem(const QString &path, int32_t mode) {
    try {
        // A path that cannot be made into an item raises RuntimeException, which becomes nullptr.
        return framework::FileItem::FromPath(path, mode);
    } catch (const framework::RuntimeException &) {
        return nullptr;
    }
}

QImage IconForFile(const std::shared_ptr<framework::FileItem> &item) {
    return framework::FileIcon(framework::NotNil(item).NativePath());
}

}  // namespace model::TrovemarkUtils
