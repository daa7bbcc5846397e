#include "TrashReturn.h"

#include <model/TrovemarkDictionary.h>

#include <CoreServices/Aliases.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace mainwindow {
namespace {

constexpr qint64 kMaxTrashInfoSize = 65536;  // a .trashinfo is a few lines

// The text that the alias function hands out for the alias; empty when it hands out none.
std::string AliasText(const QByteArray &alias, OSErr (*copy)(AliasHandle, char **)) {
    Handle handle = NewHandle(static_cast<Size>(alias.size()));
    if (!handle) return {};
    std::memcpy(*handle, alias.constData(), size_t(alias.size()));
    char *path = nullptr;
    std::string text;
    if (copy(reinterpret_cast<AliasHandle>(handle), &path) == noErr && path) text = path;
    std::free(path);
    DisposeHandle(handle);
    return text;
}

// The path up to its last "/" (without it), and the name after it.
std::pair<std::string, std::string> Split(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// The Path= value for `original`, in the form of the value the move wrote; empty when none fits.
QByteArray PathValue(const QByteArray &written, const OriginalPlace &original) {
    const std::string &path = written.startsWith('/') ? original.path : original.inVolume;
    // QByteArray's own encoding: QUrl's would read the bytes as UTF-8 first.
    return QByteArray(path.data(), qsizetype(path.size())).toPercentEncoding("/");
}

}  // namespace

OriginalPlace OriginalLocation(const model::DeletedItem &item) {
    const auto &entry = item.Folder();
    const std::shared_ptr<framework::FileItem> record = entry ? entry->Child(entry->Name() + ".plist") : nullptr;
    const auto dictionary = std::make_shared<model::Dictionary>();
    if (!record || !record->IsFile() || !model::TrovemarkDictionary::LoadXML(dictionary, *record)) return {};
    const QByteArray alias = QByteArray::fromBase64(dictionary->Lookup("data").ToText().toLatin1());
    if (alias.isEmpty()) return {};
    return {AliasText(alias, TMAliasCopyOriginalPath), AliasText(alias, TMAliasCopyOriginalPathInVolume)};
}

bool ArrivedInTrash(bool ok, const std::string &trashedPath) {
    struct stat st;
    return ok && !trashedPath.empty() && lstat(trashedPath.c_str(), &st) == 0;
}

bool SetOriginalLocation(const std::string &trashedPath, const OriginalPlace &original) {
    if (original.path.empty() || original.path.front() != '/') return false;
    const auto [files, name] = Split(trashedPath);
    if (Split(files).second != "files" || name.empty()) return false;
    const framework::FileItem info(Split(files).first + "/info/" + name + ".trashinfo");
    if (!info.IsFile() || !info.IsOwnedByUser()) return false;
    const std::optional<QByteArray> text = info.ReadAll(kMaxTrashInfoSize);
    if (!text) return false;
    QList<QByteArray> lines = text->split('\n');
    bool inGroup = false;
    for (QByteArray &line : lines) {
        if (line.startsWith('[')) inGroup = line == "[Trash Info]";
        if (!inGroup || !line.startsWith("Path=")) continue;
        const QByteArray value = PathValue(line.mid(5), original);
        if (value.isEmpty()) return false;
        line = "Path=" + value;
        return info.WriteAll(lines.join('\n'));
    }
    return false;
}

}  // namespace mainwindow
