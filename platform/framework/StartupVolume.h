// The name under which the startup volume is shown, in the volume list and beside deleted
// items: the label of the file system holding "/", as the desktop shows volume labels, else
// "Computer"; never "/".
#pragma once

#include <QString>

namespace framework {

QString StartupVolumeName();

// The label of the file system holding the path, from the links of a labels folder such as
// udev's /dev/disk/by-label (named by label, pointing at the block device); empty when none
// points at that file system's device.
QString VolumeLabel(const QString &path, const QString &labelsFolder);

}  // namespace framework
