// Base64 as the framework writes it into documents: broken into lines of a given width, and
// read back whatever line breaks or indentation the lines picked up on the way.
#pragma once

#include <QByteArray>
#include <QString>

namespace framework {

// The bytes' Base64 text in lines of at most lineWidth characters joined by "\n"; one line
// when lineWidth is 0.
QString EncodeBase64(const QByteArray &bytes, int lineWidth);
// The bytes of Base64 text; characters outside the alphabet (line breaks, tabs) are skipped.
QByteArray DecodeBase64(const QString &text);

}  // namespace framework
