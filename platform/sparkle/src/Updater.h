// An updater: the bundle's feed address and version, at most one check at a time, and the
// window that shows what an interactive check found (or a newer version that any check found).
#pragma once

#include "Appcast.h"
#include "FeedFetch.h"
#include "UpdateWindow.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include <set>
#include <string>

namespace sparkle {

// What the updater reads from its bundle's Info.plist.
struct BundleInfo {
    QString feed;            // SUFeedURL
    std::string version;     // CFBundleVersion, compared with the feed's versions
    QString displayVersion;  // CFBundleShortVersionString, else the version
    QString name;            // CFBundleName, else CFBundleExecutable
};

class Updater : public QObject {
    Q_OBJECT
public:
    using Callback = void (*)(void *context);

    explicit Updater(BundleInfo info);
    ~Updater() override;

    // Every updater that exists, in no order.
    static const std::set<Updater *> &All();

    void Check(bool interactive);
    bool InProgress() const { return myFetch != nullptr; }
    void SetWillRelaunch(Callback callback, void *context);
    void WillRelaunch() const;
    void SetTimeout(int milliseconds) { myTimeout = milliseconds; }

private:
    void Start();
    void Finish(const QByteArray &feed, QString error);
    UpdateWindow &Window();

    BundleInfo myInfo;
    QNetworkAccessManager myNetwork;
    QPointer<FeedFetch> myFetch;
    QPointer<UpdateWindow> myWindow;
    Callback myWillRelaunch = nullptr;
    void *myContext = nullptr;
    int myTimeout = 30000;
};

}  // namespace sparkle
