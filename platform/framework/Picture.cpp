/*
 * Keeps the colour as ARGB32 and the mask as one grey byte per pixel at the colour's size;
 * Composed multiplies each pixel's alpha by how far the mask shows it.
 */
#include "Picture.h"

namespace framework {

Picture::Picture(const QImage &colour) : myColour(colour.convertToFormat(QImage::Format_ARGB32)) {}

void Picture::SetMask(const QImage &mask) {
    // A null picture or a null mask leaves the picture without a mask.
    if (IsNull() || mask.isNull()) {
        myMask = QImage();
        return;
    }
    // Any format is reduced to grey and scaled to the colour's size, so Composed reads one byte
    // per pixel.
    QImage grey = mask.convertToFormat(QImage::Format_Grayscale8);
    if (grey.size() != myColour.size())
        grey = grey.scaled(myColour.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    myMask = grey;
}

QImage Picture::Composed() const {
    if (!HasMask()) return myColour;
    QImage out = myColour;
    for (int y = 0; y < out.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        const uchar *mask = myMask.constScanLine(y);
        for (int x = 0; x < out.width(); ++x) {
            // Mask 0 shows fully and 255 hides: alpha 200 under mask 128 becomes 200 * 127 / 255 =
            // 99.
            const int shown = 255 - mask[x];
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), qAlpha(row[x]) * shown / 255);
        }
    }
    return out;
}

}  // namespace framework
