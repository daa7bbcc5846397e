// Where deleted items were found: the home folder or a volume, with the name and icon the
// item list shows for it. The home folder on the startup volume is shown as that volume.
#pragma once

#include <FileItem.h>

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

namespace model {

class SearchLocation {
public:
    explicit SearchLocation(const std::shared_ptr<framework::FileItem> &folder);  // nil: an empty location

    // The icon is made on first use, which must be on the GUI thread (null elsewhere).
    QImage Icon();
    const QString &Name() const { return myName; }
    const QString &POSIXPath() const { return myPath; }
    int32_t VolumeID() const { return myVolumeID; }  // the volume reference number

private:
    QString myName;
    QString myPath;
    QImage myIcon;
    std::shared_ptr<framework::FileItem> myIconItem;  // whose icon stands for the location
    int32_t myVolumeID = 0;
};

}  // namespace model
