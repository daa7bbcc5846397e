#include "SearchLocation.h"

#include "TrovemarkUtils.h"

#include <StartupVolume.h>

namespace model {

SearchLocation::SearchLocation(const std::shared_ptr<framework::FileItem> &folder) {
    if (!folder) return;
    const std::shared_ptr<framework::FileItem> startup = framework::FileItem::StartupVolume();
    myVolumeID = folder->VolumeRefNum();
    myIconItem = startup->Exists() && myVolumeID == startup->VolumeRefNum() ? startup : folder;
    // The startup volume goes by the name the volume list gives it, never "/".
    myName = myIconItem == startup ? framework::StartupVolumeName() : myIconItem->Name();
    myPath = folder->POSIXPath();
}

QImage SearchLocation::Icon() {
    // Built on the search thread, where no picture may be drawn: the icon waits for its first use.
    if (myIcon.isNull() && myIconItem) myIcon = TrovemarkUtils::IconForFile(myIconItem);
    return myIcon;
}

}  // namespace model
