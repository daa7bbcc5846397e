// The update feed: an RSS 2.0 document whose channel lists the released versions, one item
// each. An item's version is its sparkle:version (an element, or an attribute of its
// enclosure), shown as its sparkle:shortVersionString when it has one; its page is the item's
// link, else the channel's. The prefix "sparkle" stands for the namespace kSparkleNamespace.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace sparkle {

inline constexpr char kSparkleNamespace[] = "http://www.andymatuschak.org/xml-namespaces/sparkle";

struct Release {
    std::string version;     // compared
    QString displayVersion;  // shown
    QUrl page;               // http or https; empty when the feed gives none
};

struct AppcastReading {
    std::optional<Release> newest;  // the item of the latest version
    QString error;                  // why the feed could not be read, when there is no newest
};

// Reads the feed without touching the network, loading a DTD or expanding an entity. Items
// whose version is not a version are passed over; a feed without any item of a version is an
// error, never "no newer version".
AppcastReading ReadAppcast(const QByteArray &feed);

}  // namespace sparkle
