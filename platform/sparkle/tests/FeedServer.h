// An HTTP server on 127.0.0.1 for the update tests, answering each path as it was told:
// a body with a status, silence, or an endless stream of bytes.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTcpServer>

namespace sparkletest {

class FeedServer : public QObject {
public:
    enum class Kind { Body, Silent, Endless, HugeLength };
    struct Answer {
        Kind kind = Kind::Body;
        QByteArray body;
        int status = 200;
    };

    FeedServer();
    // http://127.0.0.1:<port><path>
    QString Url(const QString &path) const;
    void Serve(const QString &path, Answer answer) { myAnswers[path] = std::move(answer); }
    int Requests() const { return myRequests; }

    // An address on 127.0.0.1 where nothing listens.
    static QString RefusingUrl();

private:
    void Respond(class QTcpSocket *socket);

    QTcpServer myServer;
    QMap<QString, Answer> myAnswers;
    int myRequests = 0;
};

}  // namespace sparkletest
