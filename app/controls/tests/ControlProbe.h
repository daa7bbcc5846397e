// What tests of the custom-painted controls share: mouse events delivered to a control as its
// window delivers them while the button is held (also outside it), flat test pictures, the
// control rendered alone onto transparency, and a place to keep what it looked like.
#pragma once

#include "Picture.h"

#include "QtTestApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWidget>

#include <memory>

namespace controlstest {

// The test program's application, for tests that show windows and press controls. Qt keeps
// its input devices in a list made when the first device registers; made after the
// application (which lives in a static), that list would be gone when the application
// deletes its devices at exit. A device registered before the application keeps it alive.
inline void Mouse(QWidget *control, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, control->mapToGlobal(QPointF(at)), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(control, &event);
}

inline QImage Flat(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

inline framework::PicturePtr FlatPicture(QSize size, QColor colour) {
    return std::make_shared<framework::Picture>(Flat(size, colour));
}

// The control's own painting only, on a transparent ground.
inline QImage Rendered(QWidget *control) {
    QImage image(control->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    control->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Keeps a look of a control as a test artefact in the build folder.
inline void Keep(const QImage &image, const QString &name) {
    const QString folder = QStringLiteral(TM_BINARY_DIR "/artefacts/controls");
    QDir().mkpath(folder);
    image.save(folder + "/" + name + ".png");
    // Enlarged, to be looked at pixel by pixel.
    image.scaled(image.size() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(folder + "/" + name + "-x8.png");
}

}  // namespace controlstest
