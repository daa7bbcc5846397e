// UTF-8 bytes as text with every character kept: a leading U+FEFF begins file names and
// document text as any other character, where QString::fromUtf8 would drop it as a byte-order
// mark.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace framework {

inline QString Utf8Text(QByteArrayView bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

}  // namespace framework
