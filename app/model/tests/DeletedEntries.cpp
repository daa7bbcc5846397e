/*
 * Writes one entry folder under a "Deleted" folder, which is made when missing. A new upper-case
 * UUID names both the folder and its record file, and TrovemarkData saves the record there. Now
 * reads the Core Foundation absolute-time clock.
 */
#include "DeletedEntries.h"

#include "TestSupport.h"
#include "TrovemarkData.h"

#include <QUuid>

namespace deletedentries {

std::string WriteEntry(const std::string &deleted, const Entry &entry) {
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const std::string folder = deleted + "/" + uuid;
    testsupport::MakeDirs(folder);
    const std::string item = folder + "/" + entry.name;
    // A preserved folder is made with a folder inside it, and a preserved file gets fixed text. An
    // entry that is not preserved has only its record.
    if (entry.preserved && entry.folder) testsupport::MakeDirs(item + "/inside");
    if (entry.preserved && !entry.folder) testsupport::WriteFile(item, "preserved");
    TrovemarkData record;
    record.SetName(entry.name);
    record.SetSize(entry.size);
    record.SetNodeID(entry.id);
    record.SetDirectory(entry.folder);
    record.SetDateDeleted(entry.timestamp);
    record.Save(folder + "/" + uuid + ".plist");
    return folder;
}

double Now() { return CFAbsoluteTimeGetCurrent(); }

}  // namespace deletedentries
