#include "TrashReturn.h"

#include <model/TrovemarkDictionary.h>

#include <CoreServices/Aliases.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace mainwindow {
namespace {

constexpr qint64 kMaxTrashInfoSize = 65536;  // a .trashinfo is a few lines

QString AliasOriginalPath(const QByteArray &alias) {
    Handle handle = NewHandle(static_cast<Size>(alias.size()));
    if (!handle) return {};
    std::memcpy(*handle, alias.constData(), size_t(alias.size()));
    char *path = nullptr;
    QString original;
    if (TMAliasCopyOriginalPath(reinterpret_cast<AliasHandle>(handle), &path) == noErr) original = QFile::decodeName(path);
    std::free(path);
    DisposeHandle(handle);
    return original;
}

// The Path= value for `original`, in the form of the value the move wrote; empty when none fits.
QByteArray PathValue(const QByteArray &written, const QString &source, const QString &original) {
    const QByteArray originalBytes = QFile::encodeName(original);
    if (written.startsWith('/')) return QUrl::toPercentEncoding(originalBytes, "/");
    // Relative to the top folder: the move's value is the source's path below it.
    const QByteArray relative = QByteArray::fromPercentEncoding(written);
    const QFileInfo sourceInfo(source);
    const QByteArray sourceBytes =
        QFile::encodeName(QDir(sourceInfo.path()).canonicalPath()) + '/' + QFile::encodeName(sourceInfo.fileName());
    if (relative.isEmpty() || !sourceBytes.endsWith('/' + relative)) return {};
    const QByteArray top = sourceBytes.left(sourceBytes.size() - relative.size());  // ends with "/"
    if (!originalBytes.startsWith(top) || originalBytes.size() == top.size()) return {};
    return QUrl::toPercentEncoding(originalBytes.mid(top.size()), "/");
}

}  // namespace

QString OriginalLocation(const model::DeletedItem &item) {
    const auto &entry = item.Folder();
    const std::shared_ptr<framework::FileItem> record = entry ? entry->Child(entry->Name() + ".plist") : nullptr;
    const auto dictionary = std::make_shared<model::Dictionary>();
    if (!record || !record->IsFile() || !model::TrovemarkDictionary::LoadXML(dictionary, *record)) return {};
    const QByteArray alias = QByteArray::fromBase64(dictionary->Lookup("data").ToText().toLatin1());
    return alias.isEmpty() ? QString() : AliasOriginalPath(alias);
}

bool ArrivedInTrash(bool ok, const QString &trashedPath) {
    struct stat st;
    return ok && !trashedPath.isEmpty() && lstat(QFile::encodeName(trashedPath).constData(), &st) == 0;
}

bool SetOriginalLocation(const QString &trashedPath, const QString &source, const QString &original) {
    if (!original.startsWith('/')) return false;
    const QFileInfo trashed(trashedPath);
    const QDir files = trashed.dir();
    if (files.dirName() != "files") return false;
    const QString infoPath = QDir::cleanPath(files.absolutePath() + "/../info/" + trashed.fileName() + ".trashinfo");
    const framework::FileItem info(QFile::encodeName(infoPath).toStdString());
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
