// A push button made of two pictures: one shown at rest, one while the mouse is held down over
// it. The owner sets the pictures in Open; a click that ends inside raises Action, as do Space,
// Return and Enter once Tab has brought the focus to it.
#pragma once

#include "ControlAccessible.h"

#include "Picture.h"

#include <QWidget>

namespace controls {

class ButtonCanvas : public QWidget, public AccessibleControl {
    Q_OBJECT

public:
    explicit ButtonCanvas(QWidget *parent = nullptr);

    framework::PicturePtr DefaultImage() const { return myDefaultImage; }
    // Shown at once unless the button is held down; then from the release on.
    void SetDefaultImage(framework::PicturePtr picture);
    framework::PicturePtr PressedImage() const { return myPressedImage; }
    // Shown at once while the button is held down.
    void SetPressedImage(framework::PicturePtr picture);

    QAccessible::Role AccessibleRole() const override { return QAccessible::Button; }
    QString AccessibleText() const override { return toolTip(); }
    bool AccessiblePressed() const override { return myPressedState; }
    QString AccessibleAction() const override;
    void AccessiblePress() override { emit Action(); }

signals:
    // Once, when the control is first polished (before it is first shown).
    void Open();
    // A click ended inside the button; the button still shows as pressed meanwhile.
    void Action();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ShowBackdrop(framework::PicturePtr picture);

    framework::PicturePtr myDefaultImage;
    framework::PicturePtr myPressedImage;
    framework::PicturePtr myBackdrop;
    bool myPressedState = false;
    bool myOpened = false;
};

}  // namespace controls
