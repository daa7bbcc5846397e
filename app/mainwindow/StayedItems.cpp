/*
 * Turns the library's file errors into short reasons and pairs each reason with the item's shown
 * name. The collected lines are shown in a window-modal warning that deletes itself when closed. A
 * run builds the lines with StayedReason and StayedLine, then hands the whole list to
 * ShowStayedItems.
 */
#include "StayedItems.h"

#include <CoreServices/Files.h>

#include <QMessageBox>

#include <algorithm>

namespace mainwindow {
namespace {

// More lines would run off the screen; the rest are counted.
constexpr qsizetype kShownLines = 10;

}  // namespace

// Errors with the same meaning for the user share one reason; any unlisted code keeps its number,
// so an unlisted 123 gives "the move failed (error 123)".
QString StayedReason(int32_t error) {
    switch (error) {
    case noErr: return "it did not arrive in the Trash";
    case fnfErr:
    case dirNFErr: return "it is no longer there";
    case permErr:
    case afpAccessDenied: return "you are not allowed to move it";
    case dskFulErr: return "its volume is full";
    case dupFNErr: return "the Trash already holds an item of that name";
    case vLckdErr: return "its volume is read-only";
    case fBsyErr: return "it is in use";
    case bdNamErr: return "its name is too long for the Trash";
    default: return QString("the move failed (error %1)").arg(error);
    }
}

QString StayedLine(const QString &shownName, const QString &reason) {
    // The name sits between curly double quotes, and the line ends with a period.
    return QString::fromUtf8("\u201C") + shownName + QString::fromUtf8("\u201D: ") + reason + ".";
}

void ShowStayedItems(QWidget *window, const QStringList &lines) {
    const bool one = lines.size() == 1;
    const QString heading = one ? "1 item could not be sent back to the Trash."
                                : QString::number(lines.size()) + " items could not be sent back to the Trash.";
    auto *message = new QMessageBox(QMessageBox::Warning, QString(), heading, QMessageBox::Ok, window);
    message->setObjectName("StayedItemsMessage");
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->setWindowModality(Qt::WindowModal);
    // Rich text, each line escaped: a name may hold what reads as markup.
    QStringList shown;
    for (qsizetype i = 0; i < std::min(lines.size(), kShownLines); ++i) shown << lines[i].toHtmlEscaped();
    // With 14 lines, the first 10 are shown and the last line reads "and 4 more.".
    if (lines.size() > kShownLines) shown << QString("and %1 more.").arg(lines.size() - kShownLines);
    message->setInformativeText("<p>" + shown.join("<br>") + "</p><p>" + (one ? "It stays" : "They stay") +
                                " in the list.</p>");
    message->open();
}

}  // namespace mainwindow
