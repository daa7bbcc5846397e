/*
 * Builds a 256-entry lookup map for each look and runs it over a copy of the source. For the
 * disabled look it runs over the grey mask; for the pressed look, over the red, green and blue
 * channels.
 */
#include "InterfaceKitSupport.h"

#include "WholeValue.h"

#include <array>

namespace controls {

namespace {

using Map = std::array<int32_t, 256>;

// The RGB surface's transform: every red, green and blue value v becomes map[v]; alpha stays.
void Transform(QImage &colour, const Map &map) {
    for (int y = 0; y < colour.height(); ++y) {
        // Rows are read as 32-bit pixels, so the colour surface must hold four bytes per pixel.
        auto *row = reinterpret_cast<QRgb *>(colour.scanLine(y));
        for (int x = 0; x < colour.width(); ++x)
            row[x] = qRgba(map[qRed(row[x])], map[qGreen(row[x])], map[qBlue(row[x])], qAlpha(row[x]));
    }
}

void TransformGrey(QImage &grey, const Map &map) {
    for (int y = 0; y < grey.height(); ++y) {
        uchar *row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x) row[x] = uchar(map[row[x]]);
    }
}

}  // namespace

framework::PicturePtr AsDisabledIcon(const framework::Picture &source) {
    Map map;
    const double k = 127.0 / 255.0;
    // Level 0 maps to 128 and 255 stays 255.
    for (int i = 0; i < 256; ++i) map[i] = WholeValue(i * k + 128);
    auto copy = std::make_shared<framework::Picture>(source.Colour());
    if (source.HasMask()) {
        copy->SetMask(source.Mask());
    } else {
        // A mask of all level 0 is made first, which the map then turns into 128.
        QImage shown(source.Width(), source.Height(), QImage::Format_Grayscale8);
        shown.fill(0);
        copy->SetMask(shown);
    }
    QImage mask = copy->Mask();
    TransformGrey(mask, map);
    copy->SetMask(mask);
    return copy;
}

framework::PicturePtr AsPressedIcon(const framework::Picture &source) {
    Map map;
    // For example 200 becomes 72, and anything up to 128 becomes 0.
    for (int i = 0; i < 256; ++i) map[i] = i > 128 ? i - 128 : 0;
    auto copy = std::make_shared<framework::Picture>(source.Colour());
    if (source.HasMask()) copy->SetMask(source.Mask());
    Transform(copy->Colour(), map);
    return copy;
}

}  // namespace controls
