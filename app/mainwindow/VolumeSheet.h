// The sheet where the user edits the protection settings of one row of the volume list: whether
// protection is on, from which size an item counts as large, and how long large and other
// items are kept once the Trash is emptied. It edits the row's own settings object in place
// and saves it on Save. Window-modal to its parent when it has one.
//
//   VolumeSheet sheet(window);
//   if (sheet.Display(name, settings)) { rebuild the list; search again; }
#pragma once

#include "model/TrovemarkSettings.h"

#include <QDialog>

#include <sys/types.h>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace mainwindow {

// One row of a pop-up menu: its text and the stored value it stands for ("-", a separator,
// stands for none).
struct MenuRow {
    const char *item;
    std::optional<double> value;
};

class VolumeSheet : public QDialog {
public:
    // The rows of the three menus: large size in bytes, how long large items and how long
    // all other items are kept, in seconds.
    static const std::vector<MenuRow> &SizeRows();
    static const std::vector<MenuRow> &LargeRows();
    static const std::vector<MenuRow> &SmallRows();
    // The row shown for a stored value: the one with the largest value not above it, else row
    // 0; never a separator.
    static int RowFor(const std::vector<MenuRow> &rows, double value);

    explicit VolumeSheet(QWidget *parent = nullptr);

    // Shows the sheet for the settings, with the volume's name in the check box, until Save or
    // Cancel; true when the settings were saved. A save that fails puts the old values back
    // and tells the user.
    bool Display(const QString &name, std::shared_ptr<model::TrovemarkSettings> settings);

    QPushButton *SaveButton() const;
    QGroupBox *Box() const;
    QComboBox *SizeMenu() const;
    QLabel *ForLabel() const;
    QComboBox *LargeMenu() const;
    QComboBox *SmallMenu() const;
    QLabel *SizeLabel() const;
    QLabel *TimeLabel() const;
    QPushButton *CancelButton() const;
    QLabel *TrashLabel() const;
    QCheckBox *ProtectBox() const;
    QLabel *WarningIcon() const;
    QLabel *WarningLabel() const;

private:
    // The file system that a volume's settings belong to, as it stood when the sheet opened.
    struct FileSystem {
        dev_t device;
        std::pair<int, int> id;
        bool operator==(const FileSystem &) const = default;
    };
    static std::optional<FileSystem> FileSystemAt(const framework::FileItem &root);

    void CreateControls();
    void SaveButton_Action();
    void CancelButton_Action();
    void ProtectBox_Action();
    void SaveChanges();
    bool SameFileSystem() const;
    bool OnReadOnlyVolume() const;  // the settings' volume (or home folder) is mounted read-only
    void TellSaveFailed();

    bool mySaved = false;
    std::shared_ptr<model::TrovemarkSettings> mySettings;
    std::optional<FileSystem> myFileSystem;
    QString myName;
};

}  // namespace mainwindow
