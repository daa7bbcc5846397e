/*
 * Takes the desktop's general font and overrides only its pixel size and weight.
 */
#include "SystemFont.h"

#include <QFontDatabase>

namespace framework {

QFont SystemFont(int pixels, bool bold) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

}  // namespace framework
