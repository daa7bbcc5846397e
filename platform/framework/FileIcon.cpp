#include "FileIcon.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>

#include <sys/stat.h>

namespace framework {

QImage FileIcon(const std::string &path) {
    const QGuiApplication *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application || QThread::currentThread() != application->thread()) return {};
    const QFileIconProvider provider;
    const QFileInfo info(QFile::decodeName(path.c_str()));
    // A name that is not UTF-8 reaches no file through Qt's text: its kind is read by its bytes,
    // and only the name (its extension) is left to the provider.
    struct stat st;
    const bool folder = stat(path.c_str(), &st) == 0 ? S_ISDIR(st.st_mode) : info.isDir();
    QIcon icon = folder == info.isDir() ? provider.icon(info) : QIcon();
    if (icon.isNull()) icon = provider.icon(folder ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
    return icon.pixmap(16, 16).toImage();
}

}  // namespace framework
