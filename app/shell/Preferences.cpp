/*
 * Keeps the preferences in one shared dictionary that every accessor reaches through Retrieve or
 * Set, each of which first makes the store through Initialize when there is none. Set starts a
 * single-shot two-second timer only for a change that counts. The timer's timeout calls Save,
 * which drops the timer, locates the file, moves an unreadable file aside and writes the XML. The
 * flag myUnreadFile ties Initialize to Save: a load that failed blocks every write until the
 * rename succeeds. Release drops the store and the timer, so a later accessor loads the file
 * again.
 */
#include "Preferences.h"

#include <model/TrovemarkDictionary.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace shell::Preferences {
namespace {

constexpr int kSaveDelayMs = 2000;
const QString kFolderName = "Trovemark";
const QString kFileName = "Trovemark.xml";
const QString kUnreadableSuffix = ".unreadable";
constexpr int32_t kLastItemColumn = 3;  // the deleted-item list's columns are 0 to 3

std::shared_ptr<model::Dictionary> mySettings;
std::unique_ptr<QTimer> myTimer;
bool myUnreadFile = false;  // the file could not be read and is still in place

// Values of one kind that are equal; values of different kinds never are.
bool SameValue(const model::Value &a, const model::Value &b) {
    if (a.Type() != b.Type()) return false;
    // The types already match, so b holds the same kind as the one found in a; values of any other
    // kind, even equal ones, compare unequal and Set treats them as a change.
    if (const auto *x = a.Get<int32_t>()) return *x == *b.Get<int32_t>();
    if (const auto *x = a.Get<bool>()) return *x == *b.Get<bool>();
    if (const auto *x = a.Get<QString>()) return *x == *b.Get<QString>();
    return false;
}

void EnsureStore() {
    // Any accessor called before Initialize, or after Release, loads the file here.
    if (!mySettings) Initialize();
}

// Moves an unreadable file out of the way; false while it is still in the way.
bool SetAsideUnreadable(const framework::FileItem &file) {
    if (!myUnreadFile) return true;
    // If the file has gone since the load, there is nothing to move and the flag is simply
    // cleared.
    if (file.Exists()) {
        const std::string aside = file.NativePath() + kUnreadableSuffix.toStdString();
        // A failed rename keeps the flag, so this save is skipped and the next Save tries the
        // rename again.
        if (std::rename(file.NativePath().c_str(), aside.c_str()) != 0) return false;
    }
    myUnreadFile = false;
    return true;
}

std::shared_ptr<framework::FileItem> ChildFolder(const framework::FileItem &parent, const QString &name) {
    auto child = parent.Child(name);
    // Whether the creation worked is not tested: the load then finds nothing and the write fails.
    if (child && !child->Exists()) child->CreateAsFolder(0700);
    return child;
}

int32_t IntegerIn(const QString &key, int32_t defaultValue, const std::function<bool(int32_t)> &valid) {
    const int32_t value = Retrieve(key, defaultValue).ToInt32(defaultValue);
    // A value out of range is answered as the default but stays stored: with "itemcolumnindex"
    // holding 7, the test 0 to 3 fails and 3 is returned while 7 remains in the dictionary.
    return valid(value) ? value : defaultValue;
}

bool Boolean(const QString &key, bool defaultValue) { return Retrieve(key, defaultValue).ToBoolean(defaultValue); }

// The main window's stored place lies on a screen; without screens any place is taken.
bool PlaceOnScreen() {
    // Both coordinates are read before the screen test, which also stores 0 for a missing key.
    const int32_t left = Retrieve("mainwinleft", int32_t(0)).ToInt32(0);
    const int32_t top = Retrieve("mainwintop", int32_t(0)).ToInt32(0);
    // Without a GUI application there are no screens to ask, so the stored place is taken as it
    // is.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) return true;
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) return true;
    for (const QScreen *screen : screens)
        if (screen->geometry().contains(left, top)) return true;
    return false;
}

}  // namespace

void Initialize() {
    mySettings = std::make_shared<model::Dictionary>();
    // Cleared here so that a reload after Release starts without an earlier failure.
    myUnreadFile = false;
    const auto file = FindPrefsFile();
    // A missing file leaves the store empty without marking it; only an existing file whose load
    // fails is marked.
    if (file && file->Exists() && !model::TrovemarkDictionary::LoadXML(mySettings, *file)) myUnreadFile = true;
}

void Save() {
    // Dropping the timer first cancels a pending save, so a close that calls Save writes once.
    myTimer.reset();
    const auto file = FindPrefsFile();
    if (!file) return;
    // Only reached with a file location; a missing store is loaded from that file before being
    // written back.
    EnsureStore();
    if (!SetAsideUnreadable(*file)) return;
    model::TrovemarkDictionary::SaveXML(mySettings, *file, false);
}

void Set(const QString &key, const model::Value &value) {
    EnsureStore();
    // Worked out before SetValue, which would otherwise make every value look unchanged.
    const bool counts = !mySettings->HasKey(key) || !SameValue(mySettings->Lookup(key), value);
    mySettings->SetValue(key, value);
    if (!counts) return;
    // The timer before is dropped and never fires: a burst of changes gives one save.
    myTimer = std::make_unique<QTimer>();
    myTimer->setSingleShot(true);
    // The timeout calls Save, which drops this same timer.
    QObject::connect(myTimer.get(), &QTimer::timeout, [] { Save(); });
    myTimer->start(kSaveDelayMs);
}

model::Value Retrieve(const QString &key, const model::Value &defaultValue) {
    EnsureStore();
    // Stored without starting the timer, so reading alone never writes.
    if (!mySettings->HasKey(key)) mySettings->SetValue(key, defaultValue);
    return mySettings->Lookup(key);
}

std::shared_ptr<framework::FileItem> FindPrefsFile() {
    try {
        const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // An empty location means there is no writable data folder; the caller gets null.
        if (dataHome.isEmpty()) return nullptr;
        // The folders above it too: a new account may have no ~/.local yet.
        QDir().mkpath(dataHome);
        const auto support = framework::FileItem::FromPath(dataHome, framework::FileItem::kPOSIXPath);
        const auto folder = ChildFolder(*support, kFolderName);
        return folder ? folder->Child(kFileName) : nullptr;
    } catch (const std::exception &) {
        return nullptr;
    }
}

void Release() {
    // The store goes first, then the timer, so the pending save never fires.
    mySettings.reset();
    myTimer.reset();
}

int32_t MainWinLeft() { return PlaceOnScreen() ? Retrieve("mainwinleft", int32_t(0)).ToInt32(0) : 0; }
void SetMainWinLeft(int32_t left) { Set("mainwinleft", left); }
int32_t MainWinTop() { return PlaceOnScreen() ? Retrieve("mainwintop", int32_t(0)).ToInt32(0) : 0; }
void SetMainWinTop(int32_t top) { Set("mainwintop", top); }
bool UpdateAutomatically() { return Boolean("checkforupdates", true); }
void SetUpdateAutomatically(bool check) { Set("checkforupdates", check); }
int32_t ItemHeadingIndex() {
    // The default 3 is kLastItemColumn, the last column.
    return IntegerIn("itemcolumnindex", 3, [](int32_t column) { return column >= 0 && column <= kLastItemColumn; });
}
void SetItemHeadingIndex(int32_t column) { Set("itemcolumnindex", column); }
int32_t ItemSortDirection() {
    // Any other value, 0 included, reads as -1.
    return IntegerIn("itemsortdirection", -1, [](int32_t direction) { return direction == 1 || direction == -1; });
}
void SetItemSortDirection(int32_t direction) { Set("itemsortdirection", direction); }
int32_t MainPageIndex() { return IntegerIn("mainpageindex", 0, [](int32_t page) { return page >= 0 && page <= 2; }); }
void SetMainPageIndex(int32_t page) { Set("mainpageindex", page); }
int32_t RecoverPageHeight() { return IntegerIn("recoverpageheight", 0, [](int32_t size) { return size >= 0; }); }
void SetRecoverPageHeight(int32_t height) { Set("recoverpageheight", height); }
int32_t RecoverPageWidth() { return IntegerIn("recoverpagewidth", 0, [](int32_t size) { return size >= 0; }); }
void SetRecoverPageWidth(int32_t width) { Set("recoverpagewidth", width); }
bool PlaySound() { return Boolean("playsound", true); }
void SetPlaySound(bool play) { Set("playsound", play); }
bool RevealItems() { return Boolean("revealitems", true); }
void SetRevealItems(bool reveal) { Set("revealitems", reveal); }
// The text is not checked against the three choices; any stored text is answered.
QString RecoverSound() { return Retrieve("recoversound", "trashed").ToText("trashed"); }
void SetRecoverSound(const QString &sound) { Set("recoversound", sound); }

}  // namespace shell::Preferences
