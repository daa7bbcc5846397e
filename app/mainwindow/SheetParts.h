// What the main window's sheets build their controls from. They are laid out in pixels, so are
// their fonts: the system font at 13 pixels, the small one at 11.
#pragma once

#include <Picture.h>

#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace mainwindow {

enum class FontSize { System = 13, Small = 11 };
enum class Weight { Normal, Bold };

QFont SheetFont(FontSize size, Weight weight = Weight::Normal);

// A label of the given name, place (relative to its parent) and font.
QLabel *AddLabel(QWidget *parent, const char *name, QRect place, const QString &text, const QFont &font);

// A canvas showing the picture (its colour through its mask) as its backdrop; takes no focus.
// It stays empty while the picture cannot be had. Assistive tools read it as `description`.
QLabel *AddPictureCanvas(QWidget *parent, const char *name, QRect place, const framework::PicturePtr &picture,
                         const QString &description);

// The named child of the sheet; framework::NilObjectException when it is missing.
template <class Control> Control *Named(const QWidget *sheet, const char *name);

}  // namespace mainwindow
