// One deleted item as the agent preserved it: an entry folder in an items folder's "Deleted"
// that holds the item under its own name and its record (the entry's name + ".plist"). Only
// "name", "rawname" (the exact bytes of a name that is not UTF-8), "id", "size" and
// "timestamp" of the record are read.
#pragma once

#include "SearchLocation.h"

#include <Date.h>
#include <FileItem.h>
#include <OpenFolder.h>
#include <XmlParser.h>

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace model {

class DeletedItem {
public:
    // Reads the entry's record; an entry without a readable record stays invalid.
    DeletedItem(std::shared_ptr<SearchLocation> location, std::shared_ptr<framework::FileItem> entry);
    // The same for the entry of that name in the open "Deleted" folder, its date of deletion
    // shown `gmtOffset` hours ahead of GMT (the local time zone's offset now, which a search
    // takes once for all its entries), its record read with the given parser.
    DeletedItem(std::shared_ptr<SearchLocation> location, const framework::OpenFolder &deleted,
                const std::string &entry, double gmtOffset, framework::XmlParser &parser);

    // The preserved item exists and the record tells when it was deleted.
    bool IsValid() const;
    // IsValid as it was when the entry was read.
    bool WasValid() const { return myWasValid; }
    // Its name in the Trash; one that is not UTF-8 shows U+FFFD for the bytes that do not
    // decode, and Target keeps its exact bytes.
    const QString &Name() const { return myName; }
    int32_t NodeID() const { return myNodeID; }  // its node ID in the Trash
    double Size() const { return mySize; }  // bytes
    // 16 by 16, made on first use on the GUI thread; null when none could be made yet.
    QImage Icon();
    const std::shared_ptr<framework::FileItem> &Target() const { return myTarget; }  // the preserved item
    const std::shared_ptr<SearchLocation> &Location() const { return myLocation; }
    // "Today, <time>", "Yesterday, <time>" or "<date>, <time>" in the user's formats, the day
    // told against `now`: a list gives all its rows one moment, so that they agree.
    QString DateDeleted(const framework::Date &now = framework::Date()) const;
    double Timestamp() const { return myTimestamp; }  // seconds since 1 January 2001 GMT, or 0
    const std::shared_ptr<framework::FileItem> &Folder() const { return myFolder; }  // the entry folder
    const QString &DisplayName() const { return myDisplayName; }

private:
    // Seconds from 1 January 1904 to 1 January 2001, read once from Core Foundation's constant.
    static double AbsoluteTimeIntervalSince1904();

    std::shared_ptr<framework::FileItem> myTarget;
    QString myName;
    std::optional<framework::Date> myDateDeleted;
    double mySize = 0;
    int32_t myNodeID = 0;
    QImage myIcon;
    std::shared_ptr<SearchLocation> myLocation;
    double myTimestamp = 0;
    std::shared_ptr<framework::FileItem> myFolder;
    QString myDisplayName;
    bool myWasValid = false;
};

}  // namespace model
