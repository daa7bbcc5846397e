// The protection settings of one protected place (the home folder or one volume) as the
// agent reads them, and the two folders the agent works on there: the Trash folder (the
// Trash's files/) and the items folder that holds what was preserved from it.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <string>

class VolumeIterator;

class TrovemarkSettings {
public:
    TrovemarkSettings() = default;

    bool Enabled() const { return myEnabled; }
    double LargeSize() const { return myLargeSize; }
    double LargeSeconds() const { return myLargeSeconds; }
    double DefaultSeconds() const { return myDefaultSeconds; }

    // Reads ~/.TrovemarkSettings.plist; a missing or unusable file leaves protection off.
    void LoadSettingsForHomeFolder();
    // Takes the volume the iterator stands on and reads <volume>/.Trovemark/<uid>.plist.
    void LoadSettingsForVolume(const VolumeIterator &iterator);
    // Takes the four settings from the dictionary and releases it.
    void HandleSettings(CFDictionaryRef dictionary);

    // The pattern with a leading "~" expanded; empty when it cannot be expanded.
    static std::string CreatePathByExpandingTildePath(const std::string &pattern);
    // The settings of a volume, not of the home folder.
    bool IsVolume() const { return !myVolumePath.empty(); }
    // ~/.TrovemarkItems, or <volume>/.Trovemark/<uid>.
    std::string TrovemarkPath() const;
    // The place's Trash folder (made when missing), or empty: a volume's once its volume is
    // no longer mounted.
    std::string TrashPath() const;
    // The items folder is a real folder of this user (no symbolic link), and a volume's
    // ".Trovemark" above it is a real folder of the volume, this user's or shared with the
    // sticky bit: only then may the agent use it.
    bool IsTrovemarkPathSafe() const;

private:
    void LoadSettingsFile(const std::string &path);
    // The four settings of the other, the place left as it is.
    void TakeValues(const TrovemarkSettings &from);

    bool myEnabled = false;
    double myLargeSize = 0.0;
    double myLargeSeconds = 0.0;
    double myDefaultSeconds = 0.0;
    std::string myVolumePath;
    int16_t myVolumeRefNum = 0;
};
