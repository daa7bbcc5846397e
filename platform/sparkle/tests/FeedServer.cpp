/*
 * Serves canned HTTP answers on 127.0.0.1. The constructor listens on a port the system picks and
 * sends each accepted socket's data to Respond. Respond gathers the bytes in a socket property
 * until the blank line that ends the request head arrives, then counts the request once and
 * answers with what Serve stored for that path. A path never served gets a 404 with a short body.
 * Each socket deletes itself once the client disconnects.
 */
#include "FeedServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace sparkletest {
namespace {

// `extra` must end each header with its own CRLF. "Connection: close" is always the last header,
// so the blank line after it ends the head.
QByteArray Head(int status, const QByteArray &extra = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nContent-Type: application/rss+xml\r\n" + extra +
           "Connection: close\r\n\r\n";
}

// Writes a chunk whenever the last one has gone, until the client leaves.
void Stream(QTcpSocket *socket) {
    // The bytesWritten handler writes the next chunk only when the buffer has fully drained, so at
    // most one 64 KiB chunk waits at a time. The stream only stops when the client disconnects and
    // the socket is deleted.
    const QByteArray chunk(64 * 1024, 'x');
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
        if (socket->bytesToWrite() == 0) socket->write(chunk);
    });
    socket->write(Head(200) + chunk);
}

}  // namespace

FeedServer::FeedServer() {
    // With no port given, the system picks a free one, and Url reads it from the server.
    myServer.listen(QHostAddress::LocalHost);
    connect(&myServer, &QTcpServer::newConnection, this, [this] {
        // A single newConnection signal can stand for several waiting connections, so all of them
        // are taken here.
        while (QTcpSocket *socket = myServer.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Respond(socket); });
        }
    });
}

QString FeedServer::Url(const QString &path) const {
    return QString("http://127.0.0.1:%1%2").arg(myServer.serverPort()).arg(path);
}

// The probe takes a free port and then closes it, so the address has no listener right after this
// returns.
QString FeedServer::RefusingUrl() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QString("http://127.0.0.1:%1/appcast.xml").arg(port);
}

void FeedServer::Respond(QTcpSocket *socket) {
    // A request can arrive in several reads, so the bytes are added to what earlier reads left on
    // the socket.
    QByteArray received = socket->property("received").toByteArray() + socket->readAll();
    socket->setProperty("received", received);
    // The "answered" flag makes bytes that come after the head neither answer the request again
    // nor count it again.
    if (!received.contains("\r\n\r\n") || socket->property("answered").toBool()) return;
    socket->setProperty("answered", true);
    ++myRequests;
    // In "GET /x.xml HTTP/1.1" the second space-separated field is the path. If that field is
    // missing, value(1) is empty, and the empty path gets the 404.
    const QString path = QString::fromLatin1(received.split(' ').value(1));
    const Answer answer = myAnswers.value(path, {Kind::Body, "not here", 404});
    switch (answer.kind) {
    case Kind::Body:
        socket->write(Head(answer.status, "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n") +
                      answer.body);
        socket->disconnectFromHost();
        break;
    // The request counts, but nothing is ever written, so only the client's own timeout ends it.
    case Kind::Silent: break;
    case Kind::Endless: Stream(socket); break;
    // The header announces 100000000 bytes, but only "<rss>" follows and the connection stays
    // open.
    case Kind::HugeLength: socket->write(Head(200, "Content-Length: 100000000\r\n") + "<rss>"); break;
    }
}

}  // namespace sparkletest
