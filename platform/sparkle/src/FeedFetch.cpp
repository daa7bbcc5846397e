/*
 * Fetches one feed as a QObject that holds its QNetworkReply until the end: readyRead and finished
 * lead to Read and Done, and a single-shot timer leads to Fail. Every way out goes through Drop,
 * so the reply is disconnected, aborted and scheduled for deletion before Finished is emitted.
 * Done reports success only if its last call to Read did not already fail.
 */
#include "FeedFetch.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace sparkle {
namespace {

bool IsLoopback(const QUrl &url) {
    const QString host = url.host();
    return host.compare("localhost", Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QNetworkRequest RequestFor(const QUrl &feed) {
    QNetworkRequest request(feed);
    // NoLessSafeRedirectPolicy allows a redirect from http to https but not from https to http,
    // with at most five hops. AlwaysNetwork skips any cached copy, so each check sees the current
    // feed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

}  // namespace

FeedFetch::FeedFetch(QNetworkAccessManager &network, const QUrl &feed, int timeoutMilliseconds, QObject *parent)
    : QObject(parent) {
    // The proxy is set on the shared access manager, so it also holds for later requests made
    // through it.
    network.setProxy(IsLoopback(feed) ? QNetworkProxy(QNetworkProxy::NoProxy) : QNetworkProxy(QNetworkProxy::DefaultProxy));
    myReply = network.get(RequestFor(feed));
    connect(myReply, &QNetworkReply::readyRead, this, &FeedFetch::Read);
    connect(myReply, &QNetworkReply::finished, this, &FeedFetch::Done);
    myDeadline.setSingleShot(true);
    connect(&myDeadline, &QTimer::timeout, this, [this] { Fail("The update server did not answer in time."); });
    myDeadline.start(timeoutMilliseconds);
}

FeedFetch::~FeedFetch() { Drop(); }

// Let go of the reply without hearing from it again.
void FeedFetch::Drop() {
    myDeadline.stop();
    if (!myReply) return;
    myReply->disconnect(this);
    myReply->abort();
    myReply->deleteLater();
    myReply = nullptr;
}

void FeedFetch::Read() {
    const QVariant announced = myReply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > kMaxSize) return Fail("The update feed is too large.");
    // Reading at most one byte past the cap is enough to detect an oversized body: with 2 MiB
    // already held, read asks for 1 byte, and any byte it returns pushes the size above kMaxSize.
    myFeed += myReply->read(kMaxSize + 1 - myFeed.size());
    if (myFeed.size() > kMaxSize) Fail("The update feed is too large.");
}

void FeedFetch::Done() {
    QNetworkReply *reply = myReply;
    if (!reply) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299))
        return Fail("The update server answered with an error (HTTP " + QString::number(status) + ").");
    if (reply->error() != QNetworkReply::NoError)
        return Fail("The update server could not be reached: " + reply->errorString());
    Read();
    // Read may have called Fail, which clears myReply and has already emitted Finished; returning
    // here keeps Finished from being emitted twice.
    if (!myReply) return;
    Drop();
    emit Finished(myFeed, {});
}

void FeedFetch::Fail(const QString &error) {
    Drop();
    myFeed.clear();
    emit Finished({}, error);
}

}  // namespace sparkle
