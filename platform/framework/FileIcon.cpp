#include "FileIcon.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>

namespace framework {

QImage FileIcon(const QString &path) {
    const QGuiApplication *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application || QThread::currentThread() != application->thread()) return {};
    const QFileIconProvider provider;
    const QFileInfo info(path);
    QIcon icon = provider.icon(info);
    if (icon.isNull())
        icon = provider.icon(info.isDir() ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
    return icon.pixmap(16, 16).toImage();
}

}  // namespace framework
