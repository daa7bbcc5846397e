/*
 * Runs the uninstall from a confirmation sheet. Uninstall stops the agents, queues the home's and
 * each volume's own items folders, and deletes them one at a time; each task's completion calls
 * DeleteNextFolder again. With the queue empty, Finish hides the windows, moves the verified
 * bundle to the Trash, tells the user and quits. Each step runs under Passed, so a failing step is
 * skipped and the run goes on.
 */
#include "UninstallSheet.h"

#include "SheetParts.h"

#include "controls/Anchors.h"

#include "model/TrovemarkAgent.h"
#include "model/TrovemarkDictionary.h"
#include "model/TrovemarkUtils.h"
#include "model/VolumeIterator.h"

#include <shell/Pictures.h>

#include <CoreServices/Files.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <filesystem>

namespace mainwindow {
namespace {

using framework::FileItem;

// Compared with CFBundleIdentifier in the bundle's Info.plist before the bundle is trashed.
constexpr const char *kApplicationID = "com.quorvex.Trovemark";

// Runs one step of the uninstall; its error ends that step alone: the uninstall always finishes.
template <class Step> void Passed(Step &&step) {
    // Only std::exception and its subclasses are swallowed; anything else still propagates.
    try {
        step();
    } catch (const std::exception &) {
    }
}

bool IsRealFolder(const std::filesystem::path &path) {
    struct stat st;
    // lstat does not follow a final link, so a symlink to a folder does not count as a folder.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool NamesTheApplication(const std::filesystem::path &infoPlist) {
    const auto dictionary = std::make_shared<model::Dictionary>();
    const FileItem file(infoPlist.string());
    return file.IsFile() && model::TrovemarkDictionary::LoadXML(dictionary, file) &&
           dictionary->Lookup("CFBundleIdentifier").ToText() == kApplicationID;
}

// True when the move succeeded.
bool MoveToTrash(const FileItem &bundle) {
    char *target = nullptr;
    // target receives the Trash path and is freed unread, because only the status matters here.
    const OSStatus status = FSPathMoveObjectToTrashSync(bundle.NativePath().c_str(), &target, kFSFileOperationDefaultOptions);
    std::free(target);
    return status == noErr;
}

}  // namespace

UninstallSheet &UninstallSheet::Shared() {
    // Reuses an existing sheet so a task's completion reaches the sheet that started the run; when
    // there is none, a new top-level sheet is made.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *sheet = dynamic_cast<UninstallSheet *>(window)) return *sheet;
    return *new UninstallSheet;
}

UninstallSheet::UninstallSheet() {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    resize(462, 127);
    setMinimumSize(64, 64);
    CreateControls();
    controls::KeepAnchors(this);
}

void UninstallSheet::CreateControls() {
    auto *description = AddLabel(this, "DescriptionLabel", {96, 39, 273, 39}, "Protected items will be erased permanently.",
                                 SheetFont(FontSize::Small));
    description->setWordWrap(true);
    controls::SetAnchors(description, {.Left = true, .Top = true, .Right = true, .Bottom = false});
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AddLabel(this, "AppLabel", {96, 14, 346, 20}, "Are you sure you want to uninstall Trovemark?",
             SheetFont(FontSize::System, Weight::Bold));
    AddPictureCanvas(this, "IconCanvas", {20, 14, 64, 64}, shell::appicon(), "Trovemark");

    const auto addButton = [this](const char *name, const char *text, QRect place) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setGeometry(place);
        button->setFont(SheetFont(FontSize::System));
        button->setAutoDefault(false);  // Return presses neither
        controls::SetAnchors(button, {.Left = false, .Top = false, .Right = true, .Bottom = true});
        return button;
    };
    connect(addButton("CancelButton", "Cancel", {164, 87, 129, 20}), &QPushButton::clicked, this,
            &UninstallSheet::CancelButton_Action);
    connect(addButton("UninstallButton", "Uninstall", {304, 87, 138, 20}), &QPushButton::clicked, this,
            &UninstallSheet::UninstallButton_Action);

    auto *wheel = new QProgressBar(this);
    wheel->setObjectName("BusyWheel");
    wheel->setGeometry(139, 90, 16, 16);
    // A 0..0 range makes Qt draw an indeterminate busy bar.
    wheel->setRange(0, 0);  // busy, with no measure of progress
    wheel->setTextVisible(false);
    wheel->hide();

    auto *timer = new QTimer(this);
    timer->setObjectName("BusyTimer");
    // Single 500 ms shot: the wheel appears only when the uninstall lasts longer than half a
    // second.
    timer->setInterval(500);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &UninstallSheet::BusyTimer_Action);
}

// Each accessor finds its control by the object name given in CreateControls, and throws when that
// control is gone.
QLabel *UninstallSheet::DescriptionLabel() const { return Named<QLabel>(this, "DescriptionLabel"); }
QLabel *UninstallSheet::AppLabel() const { return Named<QLabel>(this, "AppLabel"); }
QLabel *UninstallSheet::IconCanvas() const { return Named<QLabel>(this, "IconCanvas"); }
QPushButton *UninstallSheet::CancelButton() const { return Named<QPushButton>(this, "CancelButton"); }
QPushButton *UninstallSheet::UninstallButton() const { return Named<QPushButton>(this, "UninstallButton"); }
QProgressBar *UninstallSheet::BusyWheel() const { return Named<QProgressBar>(this, "BusyWheel"); }
QTimer *UninstallSheet::BusyTimer() const { return Named<QTimer>(this, "BusyTimer"); }

void UninstallSheet::ShowWithin(QWidget *parent) {
    // Passing the current flags re-parents the sheet while keeping it a window of its own.
    setParent(parent, windowFlags());
    // With no parent, it blocks the whole application instead of one window.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void UninstallSheet::reject() {
    // While myWorking is set, Escape and other reject calls are ignored; Finish quits rather than
    // clearing the flag.
    if (!myWorking) QDialog::reject();
}

void UninstallSheet::CancelButton_Action() { close(); }

void UninstallSheet::UninstallButton_Action() {
    myWorking = true;
    UninstallButton()->setEnabled(false);
    CancelButton()->setEnabled(false);
    BusyTimer()->start();
    // A failure to stop the agents does not block the deletions that follow.
    Passed([] { model::TrovemarkAgent::KillAllAgents(); });
    QueueItemFolders();
    DeleteNextFolder();
}

void UninstallSheet::BusyTimer_Action() { BusyWheel()->show(); }

void UninstallSheet::QueueItemFolders() {
    Passed([&] {
        const std::shared_ptr<FileItem> home = FileItem::Home();
        // The home's folder is queued first, so it is deleted last.
        AddItemFolder(home, home->Child(".TrovemarkItems"));
    });
    Passed([&] {
        model::VolumeIterator volumes;
        while (volumes.Retrieve()) {
            // The inner Passed skips one bad volume and the loop goes on; the outer one covers a
            // failing iterator.
            Passed([&] {
                const auto volume = model::TrovemarkUtils::PathToFolderItem(volumes.VolumePath(), FileItem::kPOSIXPath);
                AddItemFolder(volume, model::TrovemarkUtils::ItemsFolderFor(volume));
            });
        }
    });
}

void UninstallSheet::AddItemFolder(const std::shared_ptr<FileItem> &root, const std::shared_ptr<FileItem> &f) {
    // Only folders the library accepts as the root's own items folder are queued; any other folder
    // is ignored.
    if (model::TrovemarkUtils::IsOwnItemsFolder(root, f)) myItemFolders.push_back({root, f});
}

void UninstallSheet::DeleteNextFolder() {
    // The last queued first: the volumes' folders, then the home folder's.
    while (!myItemFolders.empty()) {
        const ItemsFolder next = myItemFolders.back();
        // Removed before its task starts, so a completion that re-enters here takes the next
        // folder.
        myItemFolders.pop_back();
        std::shared_ptr<UninstallDeleteTask> task;
        // Checked again: between queueing and now another user may have put a link in its way.
        Passed([&] {
            if (model::TrovemarkUtils::IsOwnItemsFolder(next.root, next.folder))
                task = UninstallDeleteTask::CreateNewTask(next.folder);
        });
        // Held here until its completion: the task registry holds tasks only weakly.
        myDeleteTask = task;
        // Returns while a deletion runs; a folder that fails the check, or whose task the library
        // refuses, is skipped and the loop tries the next.
        if (myDeleteTask) return;
    }
    // Releases the last completed task, which the loop does not replace when the queue was already
    // empty on entry.
    myDeleteTask.reset();
    // Out of the library's completion: the message waits for the user in an event loop of its own.
    QTimer::singleShot(0, this, &UninstallSheet::Finish);
}

void UninstallSheet::Finish() {
    BusyTimer()->stop();  // a short uninstall never shows the wheel
    hide();
    // The parent's whole window is hidden as well, so the main window disappears along with the
    // sheet.
    if (QWidget *parent = parentWidget()) parent->window()->hide();
    const std::shared_ptr<FileItem> bundle = VerifiedBundle();
    bool moved = false;
    // An exception during the move leaves moved false; with a bundle known, the message then names
    // its path for deletion by hand.
    Passed([&] { moved = bundle && MoveToTrash(*bundle); });
    QString text;
    if (moved)
        text = "Trovemark has been moved to the Trash.\n\nEmpty the trash to remove Trovemark from your system.";
    else if (bundle)
        text = "Trovemark could not be moved to the Trash.\n\nDelete \"" + bundle->POSIXPath() +
               "\" to remove Trovemark from your system.";
    else
        text = "Trovemark could not be moved to the Trash.\n\nDelete the application to remove Trovemark from your system.";
    // Modal and blocking: the application quits only after the user dismisses this message.
    QMessageBox::information(nullptr, "Trovemark", text);
    QCoreApplication::quit();
}

std::shared_ptr<FileItem> UninstallSheet::VerifiedBundle() {
    std::error_code error;
    // The /proc/self/exe link names the running program; error is set when the link cannot be
    // read.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path macOS = program.parent_path(), contents = macOS.parent_path(),
                                bundle = contents.parent_path();
    // The program must sit at X.app/Contents/MacOS/program; for example,
    // /opt/Trovemark.app/Contents/MacOS/Trovemark gives the bundle /opt/Trovemark.app.
    if (error || macOS.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app")
        return nullptr;
    const std::string home = FileItem::Home()->NativePath();
    // Refuses a bundle that is the root, the home, or a folder holding the home, since trashing it
    // would take the home along.
    if (bundle == "/" || bundle == home || home.starts_with(bundle.string() + "/")) return nullptr;
    // The path holds the running program itself, through real folders only.
    struct stat running, there;
    // Comparing device and inode checks that the file the path names now is the one actually
    // running, so a path replaced after launch is refused.
    if (stat("/proc/self/exe", &running) != 0 || lstat(program.c_str(), &there) != 0 || running.st_dev != there.st_dev ||
        running.st_ino != there.st_ino)
        return nullptr;
    if (!IsRealFolder(bundle) || !IsRealFolder(contents) || !IsRealFolder(macOS)) return nullptr;
    // The bundle is accepted only when its Info.plist carries the application's identifier.
    if (!NamesTheApplication(contents / "Info.plist")) return nullptr;
    return std::make_shared<FileItem>(bundle.string());
}

}  // namespace mainwindow
