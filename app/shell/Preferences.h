// The main application's own preferences: one dictionary in memory, kept in the xmldict file
// "Trovemark.xml" in the folder "Trovemark" of the user's application-data folder
// ($XDG_DATA_HOME, by default ~/.local/share). A change that counts (a new key, a different
// value) writes the file 2 seconds after the last such change; the application's close writes
// it at once. Reading never writes. Nothing is reported to the caller. Main thread only.
//
// A file that exists but cannot be read is never overwritten unread: before the first write it
// is set aside as "Trovemark.xml.unreadable". A stored value out of range reads as its default.
#pragma once

#include <model/Dictionary.h>

#include <FileItem.h>

#include <QString>

#include <cstdint>
#include <memory>

namespace shell::Preferences {

// A new empty store, filled from the file when the file exists.
void Initialize();
// Cancels a pending save and writes the store to the file.
void Save();
// Stores the value; schedules the save when the key is new or the value differs.
void Set(const QString &key, const model::Value &value);
// The stored value; the default is stored first (without a save) when the key is missing.
model::Value Retrieve(const QString &key, const model::Value &defaultValue);
// The file's item (the file need not exist), the folders above it made when missing; null
// when it cannot be located.
std::shared_ptr<framework::FileItem> FindPrefsFile();
// The end of the run: the store, then its pending save, are let go without writing.
void Release();

// The properties, each a getter and a setter over its key.
int32_t MainWinLeft();  // "mainwinleft", 0; 0 when the stored place is on no screen
void SetMainWinLeft(int32_t left);
int32_t MainWinTop();  // "mainwintop", 0; 0 when the stored place is on no screen
void SetMainWinTop(int32_t top);
bool UpdateAutomatically();  // "checkforupdates", true
void SetUpdateAutomatically(bool check);
int32_t ItemHeadingIndex();  // "itemcolumnindex", 3; a column of the deleted-item list, 0 to 3
void SetItemHeadingIndex(int32_t column);
int32_t ItemSortDirection();  // "itemsortdirection", -1; 1 or -1
void SetItemSortDirection(int32_t direction);
int32_t MainPageIndex();  // "mainpageindex", 0; 0 Protect, 1 Recover, 2 Preferences
void SetMainPageIndex(int32_t page);
int32_t RecoverPageHeight();  // "recoverpageheight", 0; not negative
void SetRecoverPageHeight(int32_t height);
int32_t RecoverPageWidth();  // "recoverpagewidth", 0; not negative
void SetRecoverPageWidth(int32_t width);
bool PlaySound();  // "playsound", true
void SetPlaySound(bool play);
bool RevealItems();  // "revealitems", true
void SetRevealItems(bool reveal);
QString RecoverSound();  // "recoversound", "trashed" (or "moved", "recovered")
void SetRecoverSound(const QString &sound);

}  // namespace shell::Preferences
