// The status light: a 16 by 16 dot, green (0), yellow (1) or red (2), from the shell's
// built-in pictures. It has no mouse or keyboard behaviour of its own.
#pragma once

#include "ControlAccessible.h"

#include <QWidget>

namespace controls {

class StatusCanvas : public QWidget, public AccessibleControl {
    Q_OBJECT

public:
    explicit StatusCanvas(QWidget *parent = nullptr);

    int32_t Status() const { return myStatus; }
    // 0, 1 or 2 repaints when it differs; any other value is ignored.
    void SetStatus(int32_t value);

    QAccessible::Role AccessibleRole() const override { return QAccessible::Graphic; }
    QString AccessibleText() const override;
    // The colour shown: "Green", "Yellow" or "Red".
    QString AccessibleValue() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int32_t myStatus = 0;
};

}  // namespace controls
