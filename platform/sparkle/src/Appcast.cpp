/*
 * Reads an RSS update feed with libxml2 and picks its newest release. The document must have an
 * unnamespaced rss root with a channel. Each item of that channel becomes a Release when its
 * version can be compared, and the newest one by IsNewerVersion is kept. Failure gives no release
 * and a message for the user.
 */
#include "Appcast.h"

#include "Version.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <mutex>

namespace sparkle {
namespace {

struct FreeDocument {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

bool Is(const xmlNode *node, const char *name, const char *ns = nullptr) {
    // Without ns the element must have no namespace; with one, the namespace URI must match,
    // whatever prefix the feed uses.
    if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, BAD_CAST name) != 0) return false;
    if (!ns) return !node->ns;
    return node->ns && xmlStrcmp(node->ns->href, BAD_CAST ns) == 0;
}

const xmlNode *ChildNamed(const xmlNode *parent, const char *name, const char *ns = nullptr) {
    // Only the first match counts; later duplicates are ignored.
    for (const xmlNode *child = parent->children; child; child = child->next)
        if (Is(child, name, ns)) return child;
    return nullptr;
}

// The element's own text, entity references left out (they are never expanded).
QString TextOf(const xmlNode *element) {
    QByteArray text;
    if (element)
        for (const xmlNode *child = element->children; child; child = child->next)
            if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
                text += reinterpret_cast<const char *>(child->content);
    return QString::fromUtf8(text).trimmed();
}

QString AttributeOf(const xmlNode *element, const char *name, const char *ns) {
    if (!element) return {};
    xmlChar *value = xmlGetNsProp(element, BAD_CAST name, BAD_CAST ns);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(value)).trimmed();
    // xmlGetNsProp hands back its own copy, freed here after QString took the text.
    xmlFree(value);
    return text;
}

// A sparkle: value given as an element of the item or as an attribute of its enclosure.
QString SparkleValue(const xmlNode *item, const char *name) {
    const QString element = TextOf(ChildNamed(item, name, kSparkleNamespace));
    // The element wins: an item with <sparkle:version>2.1</sparkle:version> and an enclosure
    // attribute of 2.0 reads 2.1.
    return element.isEmpty() ? AttributeOf(ChildNamed(item, "enclosure"), name, kSparkleNamespace) : element;
}

QUrl WebPage(const xmlNode *element) {
    const QUrl url(TextOf(element), QUrl::StrictMode);
    // Anything but an http or https address with a host gives an empty QUrl, so callers fall back.
    const bool web = url.isValid() && !url.host().isEmpty() && (url.scheme() == "https" || url.scheme() == "http");
    return web ? url : QUrl();
}

std::optional<Release> ReleaseOf(const xmlNode *item, const QUrl &channelPage) {
    Release release;
    release.version = SparkleValue(item, "version").toStdString();
    // An item whose version CompareVersions cannot compare, even with itself, is dropped.
    if (!CompareVersions(release.version, release.version)) return std::nullopt;
    release.displayVersion = SparkleValue(item, "shortVersionString");
    if (release.displayVersion.isEmpty()) release.displayVersion = QString::fromStdString(release.version);
    release.page = WebPage(ChildNamed(item, "link"));
    // The channel's page may itself be empty when the channel has no usable link.
    if (release.page.isEmpty()) release.page = channelPage;
    return release;
}

std::unique_ptr<xmlDoc, FreeDocument> Parse(const QByteArray &feed) {
    static std::once_flag initialized;
    // xmlInitParser runs once, even when several threads parse at the same time.
    std::call_once(initialized, xmlInitParser);
    // Without XML_PARSE_NOENT, DTDLOAD or HUGE: nothing is substituted or loaded, and libxml2's
    // own limits on depth and sizes hold.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    return std::unique_ptr<xmlDoc, FreeDocument>(
        xmlReadMemory(feed.constData(), int(feed.size()), nullptr, nullptr, options));
}

}  // namespace

AppcastReading ReadAppcast(const QByteArray &feed) {
    const auto doc = Parse(feed);
    if (!doc) return {std::nullopt, "The update feed is not a well-formed XML document."};
    const xmlNode *root = xmlDocGetRootElement(doc.get());
    // Only the first channel of the root is read.
    const xmlNode *channel = root && Is(root, "rss") ? ChildNamed(root, "channel") : nullptr;
    if (!channel) return {std::nullopt, "The update feed is not an RSS feed."};
    const QUrl channelPage = WebPage(ChildNamed(channel, "link"));
    std::optional<Release> newest;
    for (const xmlNode *node = channel->children; node; node = node->next) {
        if (!Is(node, "item")) continue;
        auto release = ReleaseOf(node, channelPage);
        // Items dropped by ReleaseOf never replace the kept one; the others replace it only when
        // IsNewerVersion calls them newer.
        if (release && (!newest || IsNewerVersion(release->version, newest->version))) newest = std::move(release);
    }
    // Also when every item was dropped for its version.
    if (!newest) return {std::nullopt, "The update feed lists no version."};
    return {std::move(newest), {}};
}

}  // namespace sparkle
