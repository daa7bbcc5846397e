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

std::string AliasOriginalPath(const QByteArray &alias) {
    Handle handle = NewHandle(static_cast<Size>(alias.size()));
    if (!handle) return {};
    std::memcpy(*handle, alias.constData(), size_t(alias.size()));
    char *path = nullptr;
    std::string original;
    if (TMAliasCopyOriginalPath(reinterpret_cast<AliasHandle>(handle), &path) == noErr && path) original = path;
    std::free(path);
    DisposeHandle(handle);
    return original;
}

// The path up to its last "/" (without it), and the name after it.
std::pair<std::string, std::string> Split(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// The folder's path with every link resolved; empty when it cannot be.
std::string Canonical(const std::string &folder) {
    char *resolved = realpath(folder.empty() ? "/" : folder.c_str(), nullptr);
    const std::string path = resolved ? resolved : "";
    std::free(resolved);
    return path;
}

QByteArray Bytes(const std::string &text) { return QByteArray(text.data(), qsizetype(text.size())); }

// The Path= value for `original`, in the form of the value the move wrote; empty when none fits.
QByteArray PathValue(const QByteArray &written, const std::string &source, const std::string &original) {
    const QByteArray originalBytes = Bytes(original);
    // QByteArray's own encoding: QUrl's would read the bytes as UTF-8 first.
    if (written.startsWith('/')) return originalBytes.toPercentEncoding("/");
    // Relative to the top folder: the move's value is the source's path below it.
    const QByteArray relative = QByteArray::fromPercentEncoding(written);
    const auto [sourceFolder, sourceName] = Split(source);
    const std::string canonical = Canonical(sourceFolder);
    if (canonical.empty()) return {};
    const QByteArray sourceBytes = Bytes(canonical == "/" ? "/" + sourceName : canonical + '/' + sourceName);
    if (relative.isEmpty() || !sourceBytes.endsWith('/' + relative)) return {};
    const QByteArray top = sourceBytes.left(sourceBytes.size() - relative.size());  // ends with "/"
    if (!originalBytes.startsWith(top) || originalBytes.size() == top.size()) return {};
    return originalBytes.mid(top.size()).toPercentEncoding("/");
}

}  // namespace

std::string OriginalLocation(const model::DeletedItem &item) {
    const auto &entry = item.Folder();
    const std::shared_ptr<framework::FileItem> record = entry ? entry->Child(entry->Name() + ".plist") : nullptr;
    const auto dictionary = std::make_shared<model::Dictionary>();
    if (!record || !record->IsFile() || !model::TrovemarkDictionary::LoadXML(dictionary, *record)) return {};
    const QByteArray alias = QByteArray::fromBase64(dictionary->Lookup("data").ToText().toLatin1());
    return alias.isEmpty() ? std::string() : AliasOriginalPath(alias);
}

bool ArrivedInTrash(bool ok, const std::string &trashedPath) {
    struct stat st;
    return ok && !trashedPath.empty() && lstat(trashedPath.c_str(), &st) == 0;
}

bool SetOriginalLocation(const std::string &trashedPath, const std::string &source, const std::string &original) {
    if (original.empty() || original.front() != '/') return false;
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
        const QByteArray value = PathValue(line.mid(5), source, original);
        if (value.isEmpty()) return false;
        line = "Path=" + value;
        return info.WriteAll(lines.join('\n'));
    }
    return false;
}

}  // namespace mainwindow
