/*
 * Turns bytes into Base64 text cut into lines of lineWidth characters, and decodes such text with
 * Qt.
 */
#include "Base64.h"

namespace framework {

QString EncodeBase64(const QByteArray &bytes, int lineWidth) {
    const QString text = QString::fromLatin1(bytes.toBase64());
    if (lineWidth <= 0) return text;
    QString lines;
    for (qsizetype at = 0; at < text.size(); at += lineWidth) {
        // Breaks go between chunks only: 8 characters at width 4 become two lines, with no
        // trailing break.
        if (at > 0) lines += '\n';
        lines += text.mid(at, lineWidth);
    }
    return lines;
}

QByteArray DecodeBase64(const QString &text) { return QByteArray::fromBase64(text.toLatin1()); }

}  // namespace framework
