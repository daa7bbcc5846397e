/*
 * Builds the volume settings sheet and moves values between its controls and one settings object.
 * Display loads the settings into the controls, records the volume's file system and runs the
 * modal loop. Save copies the controls back, saves only if the same file system is still mounted
 * there, and otherwise puts the old values back and warns. Each menu is built from a MenuRow table
 * whose indexes match the combo box's, so rows and stored values map both ways.
 */
#include "VolumeSheet.h"

#include "SheetParts.h"

#include "controls/Anchors.h"

#include <shell/Pictures.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

namespace mainwindow {
namespace {

// Sizes are in bytes with binary units and times in seconds, e.g. 250 MB is 262,144,000 bytes.
constexpr double kMB = 1024.0 * 1024.0, kGB = 1024.0 * kMB;
constexpr double kMinute = 60, kHour = 60 * kMinute, kDay = 24 * kHour;

// A separator still takes an index in the combo box, so each combo index equals its MenuRow index,
// which SelectedValue and RowFor rely on.
QComboBox *AddMenu(QWidget *box, const char *name, QRect place, const std::vector<MenuRow> &rows) {
    auto *menu = new QComboBox(box);
    menu->setObjectName(name);
    menu->setGeometry(place);
    for (const MenuRow &row : rows) {
        if (row.value)
            menu->addItem(row.item);
        else
            menu->insertSeparator(menu->count());
    }
    return menu;
}

// The value of the selected row; none for a separator or no row.
std::optional<double> SelectedValue(const QComboBox *menu, const std::vector<MenuRow> &rows) {
    // currentIndex is -1 when nothing is selected, and the bounds check also covers a menu with
    // more entries than rows.
    const int row = menu->currentIndex();
    if (row < 0 || row >= static_cast<int>(rows.size())) return std::nullopt;
    // A separator row gives none, so SetIfGiven leaves that setting as it was.
    return rows[static_cast<size_t>(row)].value;
}

// The stored values, to be put back when a save fails.
struct Values {
    bool enabled;
    double largeSize, largeExpiration, defaultExpiration;

    // Snapshot of the four settings that SaveChanges may overwrite.
    static Values Of(const model::TrovemarkSettings &settings) {
        return {settings.Enabled(), settings.LargeSize(), settings.LargeExpiration(), settings.DefaultExpiration()};
    }
    void RestoreTo(model::TrovemarkSettings &settings) const {
        settings.SetEnabled(enabled);
        settings.SetLargeSize(largeSize);
        settings.SetLargeExpiration(largeExpiration);
        settings.SetDefaultExpiration(defaultExpiration);
    }
};

// Calls the setter through the member pointer only when a value is given, so an empty selection
// changes nothing.
void SetIfGiven(const std::optional<double> &value, void (model::TrovemarkSettings::*set)(double),
                model::TrovemarkSettings &settings) {
    if (value) (settings.*set)(*value);
}

}  // namespace

const std::vector<MenuRow> &VolumeSheet::SizeRows() {
    // Built once on first call; the returned reference stays valid for the program's life.
    static const std::vector<MenuRow> rows = {
        {"100 MB", 100 * kMB}, {"250 MB", 250 * kMB}, {"500 MB", 500 * kMB}, {"-", std::nullopt},
        {"1 GB", kGB},         {"2 GB", 2 * kGB},     {"5 GB", 5 * kGB}};
    return rows;
}

const std::vector<MenuRow> &VolumeSheet::LargeRows() {
    static const std::vector<MenuRow> rows = {
        {"5 minutes", 5 * kMinute}, {"10 minutes", 10 * kMinute}, {"30 minutes", 30 * kMinute}};
    return rows;
}

const std::vector<MenuRow> &VolumeSheet::SmallRows() {
    static const std::vector<MenuRow> rows = {
        {"an hour", kHour}, {"six hours", 6 * kHour}, {"twelve hours", 12 * kHour}, {"-", std::nullopt},
        {"a day", kDay},    {"a week", 7 * kDay},     {"a month", 30 * kDay}};
    return rows;
}

// E.g. 300 MB in SizeRows: rows 0 and 1 (100 and 250 MB) qualify, row 3 is a separator and is
// skipped, so row 1 is shown. Below 100 MB gives row 0. Saving then writes the shown row's value,
// so 300 MB is stored back as 250 MB.
int VolumeSheet::RowFor(const std::vector<MenuRow> &rows, double value) {
    // The rows' values rise: the last one not above the value is the largest.
    int shown = 0;
    for (size_t row = 0; row < rows.size(); ++row)
        if (rows[row].value && *rows[row].value <= value) shown = static_cast<int>(row);
    return shown;
}

VolumeSheet::VolumeSheet(QWidget *parent) : QDialog(parent) {
    // Without a parent the sheet is an ordinary application-modal dialog when run with exec.
    if (parent) setWindowModality(Qt::WindowModal);
    setWindowTitle("Untitled");
    resize(532, 223);
    setMinimumSize(64, 64);
    CreateControls();
    controls::KeepAnchors(this);
}

void VolumeSheet::CreateControls() {
    const QFont system = SheetFont(FontSize::System);

    auto *save = new QPushButton("Save", this);
    save->setObjectName("SaveButton");
    save->setGeometry(422, 183, 90, 20);
    // As the default button, Return presses Save.
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &VolumeSheet::SaveButton_Action);

    // The group's controls stand relative to it: their places in the window less (20, 68).
    auto *box = new QGroupBox(this);
    box->setObjectName("Box");
    box->setGeometry(20, 68, 492, 99);
    // Stays disabled until ProtectBox_Action finds the box checked.
    box->setEnabled(false);
    QComboBox *size = AddMenu(box, "SizeMenu", {183, 22, 120, 20}, SizeRows());
    AddLabel(box, "ForLabel", {313, 23, 23, 20}, "for", system);
    QComboBox *large = AddMenu(box, "LargeMenu", {340, 22, 120, 20}, LargeRows());
    QComboBox *small = AddMenu(box, "SmallMenu", {183, 55, 277, 20}, SmallRows());
    AddLabel(box, "SizeLabel", {10, 23, 166, 20}, "Keep items larger than", system)
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    AddLabel(box, "TimeLabel", {10, 56, 166, 20}, "and smaller items for", system)
        ->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("CancelButton");
    cancel->setGeometry(333, 183, 80, 20);
    connect(cancel, &QPushButton::clicked, this, &VolumeSheet::CancelButton_Action);

    AddLabel(this, "TrashLabel", {20, 45, 492, 20}, "When the Trash is emptied...", system)->setEnabled(false);

    auto *protect = new QCheckBox("Enable protection for \"Volume\"", this);
    protect->setObjectName("ProtectBox");
    protect->setGeometry(20, 14, 486, 20);
    protect->setFont(system);
    // toggled fires only on a change of state, so Display also calls ProtectBox_Action directly.
    connect(protect, &QCheckBox::toggled, this, &VolumeSheet::ProtectBox_Action);

    // Hidden until ProtectBox_Action finds that saving would delete an items folder.
    AddPictureCanvas(this, "WarningIcon", {20, 187, 16, 16}, shell::cautionicon(), "Caution")->hide();
    AddLabel(this, "WarningLabel", {43, 188, 281, 16}, "Protected items will be deleted immediately.",
             SheetFont(FontSize::Small, Weight::Bold))
        ->hide();

    // The buttons keep to the right and bottom edges as the sheet is resized.
    for (QWidget *button : std::initializer_list<QWidget *>{save, cancel})
        controls::SetAnchors(button, {.Left = false, .Top = false, .Right = true, .Bottom = true});

    // Focus passes the check box, Save, the three menus and Cancel.
    setTabOrder(protect, save);
    setTabOrder(save, size);
    setTabOrder(size, large);
    setTabOrder(large, small);
    setTabOrder(small, cancel);
}

// Each accessor looks its control up by the object name given in CreateControls, so the names must
// stay in step.
QPushButton *VolumeSheet::SaveButton() const { return Named<QPushButton>(this, "SaveButton"); }
QGroupBox *VolumeSheet::Box() const { return Named<QGroupBox>(this, "Box"); }
QComboBox *VolumeSheet::SizeMenu() const { return Named<QComboBox>(this, "SizeMenu"); }
QLabel *VolumeSheet::ForLabel() const { return Named<QLabel>(this, "ForLabel"); }
QComboBox *VolumeSheet::LargeMenu() const { return Named<QComboBox>(this, "LargeMenu"); }
QComboBox *VolumeSheet::SmallMenu() const { return Named<QComboBox>(this, "SmallMenu"); }
QLabel *VolumeSheet::SizeLabel() const { return Named<QLabel>(this, "SizeLabel"); }
QLabel *VolumeSheet::TimeLabel() const { return Named<QLabel>(this, "TimeLabel"); }
QPushButton *VolumeSheet::CancelButton() const { return Named<QPushButton>(this, "CancelButton"); }
QLabel *VolumeSheet::TrashLabel() const { return Named<QLabel>(this, "TrashLabel"); }
QCheckBox *VolumeSheet::ProtectBox() const { return Named<QCheckBox>(this, "ProtectBox"); }
QLabel *VolumeSheet::WarningIcon() const { return Named<QLabel>(this, "WarningIcon"); }
QLabel *VolumeSheet::WarningLabel() const { return Named<QLabel>(this, "WarningLabel"); }

bool VolumeSheet::Display(const QString &name, std::shared_ptr<model::TrovemarkSettings> settings) {
    myName = name;
    ProtectBox()->setText("Enable protection for \"" + name + "\"");
    mySettings = std::move(settings);
    // Reset first so that no snapshot is left from an earlier display. A volume that cannot be
    // examined then has none, and SameFileSystem will refuse the save.
    myFileSystem.reset();
    if (mySettings && mySettings->ParentVolume()) myFileSystem = FileSystemAt(*mySettings->ParentVolume());
    ProtectBox()->setChecked(mySettings && mySettings->Enabled());
    ProtectBox_Action();  // also when the box keeps its state
    // With no settings, the box stays unchecked, the menus keep their rows and SaveChanges does
    // nothing.
    if (mySettings) {
        SizeMenu()->setCurrentIndex(RowFor(SizeRows(), mySettings->LargeSize()));
        LargeMenu()->setCurrentIndex(RowFor(LargeRows(), mySettings->LargeExpiration()));
        SmallMenu()->setCurrentIndex(RowFor(SmallRows(), mySettings->DefaultExpiration()));
    }
    // Cleared before each run, since the same sheet may be displayed more than once.
    mySaved = false;
    // Blocks until Save's accept or Cancel's reject ends the loop.
    exec();
    // Drops the sheet's reference so that it holds no settings between displays.
    mySettings.reset();
    return mySaved;
}

void VolumeSheet::ProtectBox_Action() {
    const bool on = ProtectBox()->isChecked();
    TrashLabel()->setEnabled(on);
    Box()->setEnabled(on);
    // Exactly when saving now would delete an items folder that is there.
    const bool warn = !on && mySettings && mySettings->ItemsFolderToDelete();
    WarningIcon()->setVisible(warn);
    WarningLabel()->setVisible(warn);
}

void VolumeSheet::SaveButton_Action() {
    SaveChanges();
    // Accepts even after a failed save; Display then returns false because mySaved stays false.
    accept();
}

void VolumeSheet::CancelButton_Action() { reject(); }

void VolumeSheet::SaveChanges() {
    if (!mySettings) return;
    // Taken before any setter runs, so a failed save can undo all four values.
    const Values old = Values::Of(*mySettings);
    mySettings->SetEnabled(ProtectBox()->isChecked());
    SetIfGiven(SelectedValue(SizeMenu(), SizeRows()), &model::TrovemarkSettings::SetLargeSize, *mySettings);
    SetIfGiven(SelectedValue(LargeMenu(), LargeRows()), &model::TrovemarkSettings::SetLargeExpiration, *mySettings);
    SetIfGiven(SelectedValue(SmallMenu(), SmallRows()), &model::TrovemarkSettings::SetDefaultExpiration, *mySettings);
    // Settings read from one volume are never written onto another mounted in its place.
    mySaved = SameFileSystem() && mySettings->Save();
    if (mySaved) return;
    // The settings object is the row's own, so it must not keep values that were never stored.
    old.RestoreTo(*mySettings);
    TellSaveFailed();
}

std::optional<VolumeSheet::FileSystem> VolumeSheet::FileSystemAt(const framework::FileItem &root) {
    struct stat st;
    struct statfs fs;
    // Either call failing means the volume cannot be identified, which SameFileSystem treats as
    // changed.
    if (stat(root.NativePath().c_str(), &st) != 0 || statfs(root.NativePath().c_str(), &fs) != 0) return std::nullopt;
    // The device alone can come back for another file system on a reused loop device.
    return FileSystem{st.st_dev, {fs.f_fsid.__val[0], fs.f_fsid.__val[1]}};
}

bool VolumeSheet::SameFileSystem() const {
    // Settings with no parent volume are always taken as belonging to the same file system.
    if (!mySettings->ParentVolume()) return true;
    const std::optional<FileSystem> now = FileSystemAt(*mySettings->ParentVolume());
    // A missing snapshot or a failed check now counts as a different file system.
    return myFileSystem && now && *now == *myFileSystem;
}

bool VolumeSheet::OnReadOnlyVolume() const {
    const auto &volume = mySettings->ParentVolume();
    struct statvfs fs;
    // Falls back to the home folder when there is no parent volume; a failed statvfs counts as not
    // read-only.
    return statvfs((volume ? volume : framework::FileItem::Home())->NativePath().c_str(), &fs) == 0 &&
           (fs.f_flag & ST_RDONLY);
}

void VolumeSheet::TellSaveFailed() {
    // A read-only volume is a cause the user can mend, so it is named.
    const QString reason = SameFileSystem() && OnReadOnlyVolume() ? " because the volume is read-only" : "";
    QMessageBox message(QMessageBox::Warning, QString(),
                        "The settings for \"" + myName + "\" could not be saved" + reason + ".", QMessageBox::Ok, this);
    message.setInformativeText("Nothing was changed.");
    // Window-modal on the sheet, so the message attaches to it rather than blocking the whole
    // application.
    message.setWindowModality(Qt::WindowModal);
    message.exec();
}

}  // namespace mainwindow
