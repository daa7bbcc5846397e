// UTF-8 bytes as text with every character kept: a leading U+FEFF begins file names and
// document text as any other character, where QString::fromUtf8 would drop it as a byte-order
// mark.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <algorithm>

namespace framework {

inline QString Utf8Text(QByteArrayView bytes) {
    // ASCII, the usual text, reads the same as Latin-1, which needs no decoder.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

}  // namespace framework
