// The updater's small window: what a check found, in a heading and a line of detail, with a
// button that opens the newer version's page in the browser. It goes when it is closed.
#pragma once

#include "Appcast.h"

#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;

namespace sparkle {

class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    explicit UpdateWindow(const QString &applicationName);

    void ShowChecking();
    void ShowNewer(const Release &release, const QString &currentVersion);
    void ShowLatest(const QString &currentVersion);
    void ShowFailed(const QString &reason);

private:
    void Present(const QString &heading, const QString &detail, const QUrl &page = {});
    void OpenPage();

    QString myName;
    QLabel *myHeading;
    QLabel *myDetail;
    QPushButton *myOpenPage;
    QUrl myPage;
};

}  // namespace sparkle
