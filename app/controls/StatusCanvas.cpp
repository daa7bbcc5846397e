/*
 * Keeps a status of 0, 1 or 2 and paints the shell dot for it. SetStatus is the only shown way to
 * change the status, and it schedules a repaint. AccessibleValue names the same colour that
 * paintEvent chooses.
 */
#include "StatusCanvas.h"

#include "shell/Pictures.h"

#include <QPainter>

namespace controls {

StatusCanvas::StatusCanvas(QWidget *parent) : QWidget(parent) { InstallControlAccessibility(); }

void StatusCanvas::SetStatus(int32_t value) {
    if (value < 0 || value > 2 || value == myStatus) return;
    myStatus = value;
    update();
}

QString StatusCanvas::AccessibleText() const { return QStringLiteral("Status light"); }

QString StatusCanvas::AccessibleValue() const {
    const char *colours[] = {"Green", "Yellow", "Red"};
    // SetStatus rejects anything outside 0 to 2 and the field starts at 0, so this index always
    // stays inside the three-entry array.
    return QString::fromLatin1(colours[myStatus]);
}

void StatusCanvas::paintEvent(QPaintEvent *) {
    const framework::PicturePtr dot = myStatus == 0 ? shell::GreenDot() : myStatus == 1 ? shell::YellowDot()
                                                                                        : shell::RedDot();
    // A picture the shell cannot load draws nothing.
    if (!dot || dot->IsNull()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, dot->Composed());
}

}  // namespace controls
