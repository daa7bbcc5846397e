/*
 * Builds one dialog whose heading, detail line and Open Download Page button are reused for every
 * stage of a check. Each Show method ends in Present, which sets both texts, hides the detail when
 * it is empty and the button when there is no page, then resizes the window and brings it forward.
 * WA_DeleteOnClose deletes the dialog once it is closed.
 */
#include "UpdateWindow.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sparkle {

UpdateWindow::UpdateWindow(const QString &applicationName)
    : myName(applicationName),
      myHeading(new QLabel(this)),
      myDetail(new QLabel(this)),
      myOpenPage(new QPushButton("Open Download Page", this)) {
    setObjectName("SUUpdateWindow");
    setWindowTitle("Software Update");
    setAttribute(Qt::WA_DeleteOnClose);
    myHeading->setObjectName("heading");
    QFont bold = myHeading->font();
    bold.setBold(true);
    myHeading->setFont(bold);
    myDetail->setObjectName("detail");
    // Parts of the texts come from the feed and the server: never taken as markup.
    myHeading->setTextFormat(Qt::PlainText);
    myDetail->setTextFormat(Qt::PlainText);
    myDetail->setWordWrap(true);
    myOpenPage->setObjectName("openPage");
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName("close");
    buttons->addButton(myOpenPage, QDialogButtonBox::AcceptRole);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(myOpenPage, &QPushButton::clicked, this, &UpdateWindow::OpenPage);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(myHeading);
    layout->addWidget(myDetail);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

void UpdateWindow::ShowChecking() { Present("Checking for updates...", {}); }

void UpdateWindow::ShowNewer(const Release &release, const QString &currentVersion) {
    QString detail = QString("%1 %2 is available; you have %3.").arg(myName, release.displayVersion, currentVersion);
    // The hint about the page appears only when the release has a page, which is the same
    // condition under which Present shows the button.
    if (!release.page.isEmpty()) detail += " Open its page to download it.";
    Present(QString("A newer version of %1 is available.").arg(myName), detail, release.page);
}

void UpdateWindow::ShowLatest(const QString &currentVersion) {
    Present(QString("You have the latest version of %1.").arg(myName),
            QString("%1 %2 is the newest version available.").arg(myName, currentVersion));
}

void UpdateWindow::ShowFailed(const QString &reason) { Present("The check for updates failed.", reason); }

void UpdateWindow::Present(const QString &heading, const QString &detail, const QUrl &page) {
    myHeading->setText(heading);
    myDetail->setText(detail);
    // The detail is empty while checking, so its label is hidden instead of leaving a blank line.
    myDetail->setVisible(!detail.isEmpty());
    myPage = page;
    myOpenPage->setVisible(!page.isEmpty());
    if (!page.isEmpty()) myOpenPage->setDefault(true);
    // The window fits each text anew: "checking" is shorter than what follows it.
    adjustSize();
    show();
    raise();
    activateWindow();
}

// Opens the page with the desktop's handler and then closes. Closing deletes the window because of
// WA_DeleteOnClose, and the updater's QPointer to it becomes null.
void UpdateWindow::OpenPage() {
    QDesktopServices::openUrl(myPage);
    close();
}

}  // namespace sparkle
