// One fetch of the update feed over HTTP or HTTPS, with a time limit for the whole transfer
// and a cap on its size. An address on the machine itself (127.0.0.1, ::1, localhost) is
// fetched directly, never through a proxy.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace sparkle {

class FeedFetch : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxSize = 2 * 1024 * 1024;

    // Starts at once; Finished is emitted once, later, from the event loop.
    FeedFetch(QNetworkAccessManager &network, const QUrl &feed, int timeoutMilliseconds, QObject *parent);
    ~FeedFetch() override;

signals:
    // The feed's bytes, or why there are none (error not empty).
    void Finished(const QByteArray &feed, const QString &error);

private:
    void Read();
    void Done();
    void Fail(const QString &error);
    void Drop();

    QPointer<QNetworkReply> myReply;
    QTimer myDeadline;
    QByteArray myFeed;
};

}  // namespace sparkle
