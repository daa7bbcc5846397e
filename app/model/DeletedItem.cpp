#include "DeletedItem.h"

#include "TrovemarkDictionary.h"
#include "TrovemarkUtils.h"

#include "CoreFoundation.h"

#include <DateText.h>
#include <Once.h>

namespace model {

namespace {

std::string LastComponent(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

// The folder that holds the entry; none for "/".
framework::FileItem Holder(const framework::FileItem &entry) {
    const std::shared_ptr<framework::FileItem> parent = entry.Parent();
    return parent ? *parent : framework::FileItem(std::string());
}

}  // namespace

DeletedItem::DeletedItem(std::shared_ptr<SearchLocation> location, std::shared_ptr<framework::FileItem> entry) {
    framework::XmlParser parser;
    *this = DeletedItem(std::move(location), framework::OpenFolder(Holder(*entry)), LastComponent(entry->NativePath()),
                        framework::Date().GMTOffset(), parser);
}

DeletedItem::DeletedItem(std::shared_ptr<SearchLocation> location, const framework::OpenFolder &deleted,
                         const std::string &entry, double gmtOffset, framework::XmlParser &parser) {
    const std::shared_ptr<framework::FileItem> folder = deleted.Item().NativeChild(entry);
    if (!folder) return;
    const auto dictionary = std::make_shared<Dictionary>();
    // Reading answers nothing for a record that is missing, a link or not the user's own file.
    std::string recordPath;
    recordPath.reserve(2 * entry.size() + 7);
    recordPath.append(entry).append(1, '/').append(entry).append(".plist");
    const std::optional<QByteArray> record = deleted.ReadUserFile(recordPath, framework::XmlDocument::kMaxSize);
    if (!record || !TrovemarkDictionary::LoadXMLData(dictionary, *record, parser)) return;
    myName = dictionary->Lookup("name").ToText();
    myNodeID = dictionary->Lookup("id").ToInt32();
    mySize = dictionary->Lookup("size").ToDouble();
    myDisplayName = myName;
    myLocation = std::move(location);
    myFolder = folder;
    // A name that is not one plain name gives no target: it never leads out of the entry. A
    // name that is not UTF-8 has its exact bytes under "rawname"; "name" only shows it.
    const Value rawNameValue = dictionary->Lookup("rawname");  // outlives the pointer into it
    const QByteArray *rawName = rawNameValue.Get<QByteArray>();
    if (rawName && !rawName->isEmpty())
        myTarget = myFolder->NativeChild(rawName->toStdString());
    else if (!myName.isEmpty())
        myTarget = myFolder->Child(myName);
    // Shared with the name when the same, as it mostly is: one text less for each item.
    if (myTarget)
        if (const QString display = myTarget->DisplayName(); display != myName) myDisplayName = display;
    const double timestamp = dictionary->Lookup("timestamp").ToDouble();
    if (timestamp > 0) {
        myTimestamp = timestamp;
        myDateDeleted = framework::Date(timestamp + AbsoluteTimeIntervalSince1904(), gmtOffset);
    }
    myWasValid = myTarget && myDateDeleted && deleted.LinkStatus(entry + '/' + LastComponent(myTarget->NativePath()));
}

double DeletedItem::AbsoluteTimeIntervalSince1904() {
    static framework::Once<double> interval;
    return interval.Get([] {
        const void *constant = CoreFoundation::CarbonDataPointer("kCFAbsoluteTimeIntervalSince1904");
        return constant ? *static_cast<const double *>(constant) : 0.0;
    });
}

bool DeletedItem::IsValid() const { return myTarget && myTarget->Exists() && myDateDeleted; }

QImage DeletedItem::Icon() {
    if (myIcon.isNull() && myTarget) myIcon = TrovemarkUtils::IconForFile(myTarget);
    return myIcon;
}

QString DeletedItem::DateDeleted(const framework::Date &now) const {
    framework::Date yesterday = now;
    yesterday.SetTotalSeconds(now.TotalSeconds() - 86400);
    const framework::Date date = myDateDeleted.value_or(framework::Date());
    const QString day = framework::ShortDate(date);
    const QString time = framework::ShortTime(date);
    if (day == framework::ShortDate(now)) return "Today, " + time;
    if (day == framework::ShortDate(yesterday)) return "Yesterday, " + time;
    return day + ", " + time;
}

}  // namespace model
