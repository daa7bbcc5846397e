/*
 * Keeps a registry of every live updater and runs at most one check at a time. Check shows the
 * window for an interactive check; Start checks the feed address and the bundle's own version,
 * then creates a FeedFetch. Finish, called by that fetch or directly with an error, reads the feed
 * and chooses the message. The window is created only for an interactive check or a newer version;
 * other results go only to a window that is already open.
 */
#include "Updater.h"

#include "Version.h"

namespace sparkle {
namespace {

// Never destroyed: an updater may outlive the library's other statics, when its host lets it
// go at the program's exit.
std::set<Updater *> &Updaters() {
    static auto *updaters = new std::set<Updater *>;
    return *updaters;
}

}  // namespace

Updater::Updater(BundleInfo info) : myInfo(std::move(info)) {
    if (myInfo.name.isEmpty()) myInfo.name = "the application";
    if (myInfo.displayVersion.isEmpty()) myInfo.displayVersion = QString::fromStdString(myInfo.version);
    Updaters().insert(this);
}

Updater::~Updater() {
    Updaters().erase(this);
    delete myFetch;
    delete myWindow;
}

const std::set<Updater *> &Updater::All() { return Updaters(); }

void Updater::Check(bool interactive) {
    if (interactive) Window().ShowChecking();
    if (!InProgress()) Start();
}

void Updater::Start() {
    const QUrl feed(myInfo.feed, QUrl::StrictMode);
    if (myInfo.feed.isEmpty()) return Finish({}, "The application names no update feed.");
    if (!feed.isValid() || feed.host().isEmpty() || (feed.scheme() != "https" && feed.scheme() != "http"))
        return Finish({}, "The update feed's address is not a web address: " + myInfo.feed);
    // Comparing the version with itself gives nothing exactly when it is not a version, for
    // example empty or "1.0b3". A check that could never be judged is therefore not started.
    if (!CompareVersions(myInfo.version, myInfo.version))
        return Finish({}, "The application's own version is not known.");
    myFetch = new FeedFetch(myNetwork, feed, myTimeout, this);
    connect(myFetch, &FeedFetch::Finished, this, &Updater::Finish);
}

void Updater::Finish(const QByteArray &feed, QString error) {
    if (myFetch) {
        // deleteLater is needed because Finish runs inside the fetch's own Finished signal, and
        // deleting it at once would destroy the sender during the emission.
        myFetch->deleteLater();
        myFetch = nullptr;
    }
    AppcastReading reading;
    if (error.isEmpty()) {
        reading = ReadAppcast(feed);
        error = reading.error;
    }
    // A failed check says so in the window, and never that this is the latest version.
    if (!reading.newest) {
        if (myWindow) myWindow->ShowFailed(error);
    } else if (IsNewerVersion(reading.newest->version, myInfo.version)) {
        Window().ShowNewer(*reading.newest, myInfo.displayVersion);
    } else if (myWindow) {
        myWindow->ShowLatest(myInfo.displayVersion);
    }
}

UpdateWindow &Updater::Window() {
    if (!myWindow) myWindow = new UpdateWindow(myInfo.name);
    return *myWindow;
}

void Updater::SetWillRelaunch(Callback callback, void *context) {
    myWillRelaunch = callback;
    myContext = context;
}

void Updater::WillRelaunch() const {
    if (myWillRelaunch) myWillRelaunch(myContext);
}

}  // namespace sparkle
