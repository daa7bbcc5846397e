// The sheet that removes Trovemark from the user's account once the user confirms: it ends
// every agent and removes its login item, deletes every items folder (all preserved items) one
// after another in the background, the volumes' first and the home folder's last, then hides
// itself and the main window, moves the application bundle to the Trash, says so and quits.
// The settings files and the volumes' shared ".Trovemark" folders stay.
//
//   UninstallSheet::Shared().ShowWithin(mainWindow);
#pragma once

#include "UninstallDeleteTask.h"

#include <FileItem.h>

#include <QDialog>

#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace mainwindow {

class UninstallSheet : public QDialog {
public:
    // The sheet now open, or a new one.
    static UninstallSheet &Shared();
    // The bundle of the running program when it is one that may be moved to the Trash: a real
    // folder named "*.app" whose Contents/Info.plist names com.quorvex.Trovemark and whose
    // Contents/MacOS holds the running program; never "/", the home folder or one above it.
    static std::shared_ptr<framework::FileItem> VerifiedBundle();

    // Shows the sheet window-modal on the parent (the main window).
    void ShowWithin(QWidget *parent);
    // Starts deleting the next queued items folder, or with none left finishes the uninstall.
    void DeleteNextFolder();

    QLabel *DescriptionLabel() const;
    QLabel *AppLabel() const;
    QLabel *IconCanvas() const;
    QPushButton *CancelButton() const;
    QPushButton *UninstallButton() const;
    QProgressBar *BusyWheel() const;
    QTimer *BusyTimer() const;

protected:
    // Escape and the close button: close the sheet while it waits, nothing once it works.
    void reject() override;

private:
    // An items folder and the folder it must lie in (a volume's root or the home folder).
    struct ItemsFolder {
        std::shared_ptr<framework::FileItem> root, folder;
    };

    UninstallSheet();
    void CreateControls();
    void CancelButton_Action();
    void UninstallButton_Action();
    void BusyTimer_Action();
    void AddItemFolder(const std::shared_ptr<framework::FileItem> &root, const std::shared_ptr<framework::FileItem> &f);
    void QueueItemFolders();
    void Finish();

    bool myWorking = false;
    std::vector<ItemsFolder> myItemFolders;
    std::shared_ptr<UninstallDeleteTask> myDeleteTask;
};

}  // namespace mainwindow
