// The protection settings of one place, the home folder or one volume, as the main
// application reads, shows and writes them: protection on or off, the size from which an item
// counts as large, and how long large and other items are kept.
//
// Settings file (an XML property list with the keys enabled, largesize, largeseconds,
// defaultseconds and version "1.0.2"):
//   home folder:  ~/.TrovemarkSettings.plist
//   a volume:     <volume>/.Trovemark/<user id>.plist, beside the user's items folder
//                 <volume>/.Trovemark/<user id>; ".Trovemark" is shared by all users (01777).
#pragma once

#include <FileItem.h>

#include <memory>

namespace model {

class TrovemarkSettings {
public:
    TrovemarkSettings();  // the home folder's
    explicit TrovemarkSettings(std::shared_ptr<framework::FileItem> volume);  // the volume root's

    // Writes all five keys; true when the file was written. With protection off, a volume's
    // items folder of the user (ItemsFolderToDelete) is deleted then, once the file is written.
    bool Save();
    // The volume's items folder of the user that Save with protection off deletes: only when
    // these settings were read or written (never after a file that could not be read), and
    // only a folder that IsOwnItemsFolder now. Nil for the home folder.
    std::shared_ptr<framework::FileItem> ItemsFolderToDelete() const;
    // The settings were read from the file or have been written once.
    bool Exists() const { return myExists; }
    // A settings file is there, whether or not it could be read.
    bool FileExists() const;

    // Setting a value does not save it.
    bool Enabled() const { return myEnabled; }
    void SetEnabled(bool enabled) { myEnabled = enabled; }
    double LargeSize() const { return myLargeSize; }
    void SetLargeSize(double bytes) { myLargeSize = bytes; }
    double LargeExpiration() const { return myLargeExpiration; }
    void SetLargeExpiration(double seconds) { myLargeExpiration = seconds; }
    double DefaultExpiration() const { return myDefaultExpiration; }
    void SetDefaultExpiration(double seconds) { myDefaultExpiration = seconds; }
    const std::shared_ptr<framework::FileItem> &ParentVolume() const { return myVolume; }  // nil for home

private:
    enum class ItemsFolder { Keep, DeleteWhenOff };

    // Reads the file; a file that is missing, unusable or too new leaves every value as it was.
    void ReadSettings();
    bool Write(ItemsFolder items);
    void DeleteItemsFolder() const;  // errors swallowed: the settings are written by then
    // The volume's ".Trovemark" when it is a real folder (made when `create` and missing).
    std::shared_ptr<framework::FileItem> SharedFolder(bool create) const;
    std::shared_ptr<framework::FileItem> SettingsFile(bool create) const;

    bool myEnabled = false;
    double myLargeSize = 0;
    double myLargeExpiration = 0;
    double myDefaultExpiration = 0;
    std::shared_ptr<framework::FileItem> myVolume;
    bool myExists = false;
};

}  // namespace model
