/*
 * Finds the startup volume's name by matching the device of "/" against the block devices that a
 * labels folder's links lead to. udev's \xHH escapes in the matching link name are turned back
 * into characters, and with no match the name is "Computer".
 */
#include "StartupVolume.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace framework {
namespace {

// udev writes characters unsafe in a file name, the blank among them, as \xHH.
QString Unescaped(const QByteArray &name) {
    QByteArray text;
    for (qsizetype i = 0; i < name.size(); ++i) {
        bool ok = false;
        const int code = name.mid(i + 2, 2).toInt(&ok, 16);
        // Example: "My\x20Disk" has \x at index 2, and "20" reads as hex. The blank is appended,
        // and i += 3 plus the loop's ++i step past all four bytes, giving "My Disk".
        if (name.mid(i, 2) == "\\x" && ok && i + 4 <= name.size()) {
            text.append(static_cast<char>(code));
            i += 3;
        } else {
            text.append(name[i]);
        }
    }
    return QString::fromUtf8(text);
}

}  // namespace

QString VolumeLabel(const QString &path, const QString &labelsFolder) {
    struct stat volume, device;
    if (stat(QFile::encodeName(path).constData(), &volume) != 0) return {};
    const QDir labels(labelsFolder);
    for (const QString &name : labels.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QByteArray link = QFile::encodeName(labels.filePath(name));
        // stat follows each link to its device node. The first entry in name order whose device is
        // the one holding the path wins.
        if (stat(link.constData(), &device) == 0 && S_ISBLK(device.st_mode) && device.st_rdev == volume.st_dev)
            return Unescaped(QFile::encodeName(name));
    }
    return {};
}

QString StartupVolumeName() {
    const QString label = VolumeLabel("/", "/dev/disk/by-label");
    return label.isEmpty() ? QStringLiteral("Computer") : label;
}

}  // namespace framework
