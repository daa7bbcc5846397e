/*
 * myPressedState records whether a press is under way, and myBackdrop is the picture painted.
 * Mouse moves swap the backdrop between the two pictures as the pointer leaves and re-enters, and
 * only a release inside raises Action.
 */
#include "ButtonCanvas.h"

#include "CanvasKeyboard.h"
#include "CanvasMouse.h"

#include <QAccessibleActionInterface>
#include <QMouseEvent>
#include <QPainter>

namespace controls {

ButtonCanvas::ButtonCanvas(QWidget *parent) : QWidget(parent) {
    InstallControlAccessibility();
    AcceptTabFocus(*this);
}

QString ButtonCanvas::AccessibleAction() const { return QAccessibleActionInterface::pressAction(); }

bool ButtonCanvas::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    // The base handles the event first; exchange makes Open fire on the first polish only.
    if (event->type() == QEvent::Polish && !std::exchange(myOpened, true)) emit Open();
    return handled;
}

void ButtonCanvas::SetDefaultImage(framework::PicturePtr picture) {
    myDefaultImage = std::move(picture);
    if (!myPressedState) ShowBackdrop(myDefaultImage);
}

void ButtonCanvas::SetPressedImage(framework::PicturePtr picture) {
    myPressedImage = std::move(picture);
    if (myPressedState) ShowBackdrop(myPressedImage);
}

void ButtonCanvas::ShowBackdrop(framework::PicturePtr picture) {
    myBackdrop = std::move(picture);
    update();
}

void ButtonCanvas::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (myBackdrop && !myBackdrop->IsNull()) painter.drawImage(0, 0, myBackdrop->Composed());
    DrawFocusFrame(*this, painter, 3);
}

// The pressed picture appears with the first move after the press, not here.
void ButtonCanvas::mousePressEvent(QMouseEvent *) { myPressedState = true; }

void ButtonCanvas::mouseMoveEvent(QMouseEvent *event) {
    if (Inside(*this, event->position())) {
        myPressedState = true;
        ShowBackdrop(myPressedImage);
    } else {
        ShowBackdrop(myDefaultImage);
    }
}

void ButtonCanvas::mouseReleaseEvent(QMouseEvent *event) {
    if (Inside(*this, event->position())) emit Action();
    myPressedState = false;
    ShowBackdrop(myDefaultImage);
}

void ButtonCanvas::keyPressEvent(QKeyEvent *event) {
    // Auto-repeat is dropped, so holding Space presses once; other keys go to the base handler.
    if (!IsPressKey(*event) || event->isAutoRepeat()) return QWidget::keyPressEvent(event);
    emit Action();
}

}  // namespace controls
