// What a recovery run tells the user at its end about the items it could not send back: each
// one's name and why it stayed, in a message within the window.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class QWidget;

namespace mainwindow {

// Why an item could not go back to the Trash, from the library's file error (0 when the
// move reported success but the item did not arrive).
QString StayedReason(int32_t error);

// One line of the message: the name as the list shows it, and the reason.
QString StayedLine(const QString &shownName, const QString &reason);

// Shows the lines in a message within the window, which the user closes; it does not wait.
void ShowStayedItems(QWidget *window, const QStringList &lines);

}  // namespace mainwindow
