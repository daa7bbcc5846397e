/*
 * Builds the labels and picture canvases of the main window's sheets at fixed pixel places and
 * fonts, and finds those controls again by object name. Named is defined here and explicitly
 * instantiated for each control type the sheets look up, so other files can call it through the
 * header's declaration alone.
 */
#include "SheetParts.h"

#include <Errors.h>
#include <SystemFont.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace mainwindow {

QFont SheetFont(FontSize size, Weight weight) {
    // The enum's value is the pixel size itself: FontSize::Small passes 11.
    return framework::SystemFont(static_cast<int>(size), weight == Weight::Bold);
}

QLabel *AddLabel(QWidget *parent, const char *name, QRect place, const QString &text, const QFont &font) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLabel *AddPictureCanvas(QWidget *parent, const char *name, QRect place, const framework::PicturePtr &picture,
                         const QString &description) {
    auto *canvas = new QLabel(parent);
    canvas->setObjectName(name);
    canvas->setAccessibleName(description);
    canvas->setGeometry(place);
    canvas->setFocusPolicy(Qt::NoFocus);
    canvas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A null picture leaves the label without a pixmap; otherwise the composed image is drawn at
    // its top left.
    if (picture) canvas->setPixmap(QPixmap::fromImage(picture->Composed()));
    return canvas;
}

template <class Control> Control *Named(const QWidget *sheet, const char *name) {
    auto *control = sheet->findChild<Control *>(name);
    // Throwing instead of returning null makes a renamed or missing control fail at its first use.
    if (!control) throw framework::NilObjectException();
    return control;
}

// Any other control type used with Named needs its own line here, or linking fails.
template QCheckBox *Named<QCheckBox>(const QWidget *, const char *);
template QComboBox *Named<QComboBox>(const QWidget *, const char *);
template QGroupBox *Named<QGroupBox>(const QWidget *, const char *);
template QLabel *Named<QLabel>(const QWidget *, const char *);
template QProgressBar *Named<QProgressBar>(const QWidget *, const char *);
template QPushButton *Named<QPushButton>(const QWidget *, const char *);
template QTimer *Named<QTimer>(const QWidget *, const char *);

}  // namespace mainwindow
