/*
 * Implements the scripted HTTP server. Accept takes each connection and buffers bytes until a
 * request head is complete. It parses the head into a TRecordedRequest, appends it to Requests,
 * emits RequestArrived, then calls the handler routed for the exact path, or the fallback. Respond
 * and Stream are what handlers answer with; both send "Connection: close", so one answer ends a
 * connection. Both public constructors delegate to the private one with a plain or a TLS listener,
 * and a port that cannot be listened on ends the run through qFatal.
 */
#include "test_server.h"

#include <QPointer>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

QByteArray TRecordedRequest::Header(const QByteArray& name) const
{
    // Names compare case-insensitively and the first match wins; a missing header gives an empty
    // array, the same as an empty value.
    for (const auto& [key, value] : Headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

TTestServer::TTestServer(quint16 port)
    : TTestServer(std::make_unique<QTcpServer>(), port)
{
}

TTestServer::TTestServer(const QSslConfiguration& tls, quint16 port)
    : TTestServer(
          [&tls] {
              auto server = std::make_unique<QSslServer>();
              server->setSslConfiguration(tls);
              // A client that refuses the certificate is a normal outcome here, not a failure.
              server->setHandshakeTimeout(5000);
              return server;
          }(),
          port)
{
}

TTestServer::TTestServer(std::unique_ptr<QTcpServer> server, quint16 port)
    : FServer(std::move(server))
{
    if (!FServer->listen(QHostAddress::LocalHost, port))
        qFatal("test server cannot listen: %s", qPrintable(FServer->errorString()));
    // Over TLS a connection is pending once its handshake is done.
    connect(FServer.get(), &QTcpServer::pendingConnectionAvailable, this, &TTestServer::Accept);
    connect(FServer.get(), &QTcpServer::newConnection, this, [this] { ++Connections; });
    // Any path without a route gets 404 until Fallback replaces this.
    FFallback = [](QTcpSocket* socket, const TRecordedRequest&) { Respond(socket, 404, "not found"); };
}

QString TTestServer::Url(const QString& path) const
{
    const bool tls = qobject_cast<QSslServer*>(FServer.get()) != nullptr;
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(tls ? "https" : "http").arg(Port()).arg(path);
}

void TTestServer::Page(const QByteArray& path, const QByteArray& html)
{
    Route(path, [html](QTcpSocket* socket, const TRecordedRequest&) {
        Respond(socket, 200, html, {{"Content-Type", "text/html; charset=utf-8"}});
    });
}

int TTestServer::CountOf(const QByteArray& path) const
{
    // Matches Path exactly, without the query, so "/a?x=1" counts for "/a" but "/a/b" does not.
    return static_cast<int>(std::count_if(Requests.begin(), Requests.end(), [&](const auto& r) { return r.Path == path; }));
}

void TTestServer::Accept()
{
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        // The buffer is shared with the readyRead lambda and lives as long as that connection.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // One head is parsed per readyRead. Bytes after it, such as a body or a second
            // request, stay in the buffer until more data arrives.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            TRecordedRequest request;
            request.Raw = buffer->left(end + 4);
            buffer->remove(0, end + 4);
            // Lines split on '\n' and are trimmed, so both "\r\n" and bare "\n" endings parse.
            // Lines without a colon, or starting with one, are skipped.
            const QList<QByteArray> lines = request.Raw.trimmed().split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.Method = requestLine.value(0);
            request.Target = requestLine.value(1);
            request.Path = request.Target.split('?').value(0);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    request.Headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
            Requests.append(request);
            emit RequestArrived(request);
            // The lookup is exact on Path; the handler gets the same socket to answer on.
            const auto route = FRoutes.constFind(request.Path);
            (route != FRoutes.constEnd() ? *route : FFallback)(socket, request);
        });
    }
}

namespace {
QByteArray Head(int status, const QList<QPair<QByteArray, QByteArray>>& headers, qint64 length)
{
    // The reason phrase is "Status" for every code. A negative length leaves out Content-Length,
    // so the body ends when the connection closes.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    for (const auto& [key, value] : headers)
        head += key + ": " + value + "\r\n";
    if (length >= 0)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    return head + "Connection: close\r\n\r\n";
}
} // namespace

void TTestServer::Respond(QTcpSocket* socket, int status, const QByteArray& body,
                          const QList<QPair<QByteArray, QByteArray>>& headers)
{
    socket->write(Head(status, headers, body.size()) + body);
    // Closes gracefully: Qt writes out the queued answer before it closes.
    socket->disconnectFromHost();
}

void TTestServer::Stream(QTcpSocket* socket, qint64 total, const QList<QPair<QByteArray, QByteArray>>& headers,
                         qint64 dropAfter, int chunkDelayMs, bool announceLength)
{
    socket->write(Head(200, headers, announceLength ? total : -1));
    auto sent = std::make_shared<qint64>(0);
    // Sends 256 KiB chunks of 'Q': a total of 600 KiB goes as 256, 256 and 88 KiB.
    const QByteArray chunk(256 * 1024, 'Q');
    QPointer<QTcpSocket> guard(socket);
    // The pump holds itself only weakly; each pending timer holds it, so it goes with the last one.
    auto pump = std::make_shared<std::function<void()>>();
    *pump = [guard, sent, total, dropAfter, chunk, chunkDelayMs, self = std::weak_ptr(pump)] {
        const auto pump = self.lock();
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        // abort resets at once and drops anything still queued. With total 600 KiB and dropAfter
        // 300 KiB, the second chunk is clipped to 44 KiB and the next call aborts.
        if (dropAfter >= 0 && *sent >= dropAfter) {
            guard->abort();
            return;
        }
        if (*sent >= total) {
            guard->disconnectFromHost();
            return;
        }
        // More than 1 MiB waiting to be written: nothing is added, and it retries in 1 ms until
        // the socket drains.
        if (guard->bytesToWrite() > 1024 * 1024) {
            QTimer::singleShot(1, guard, [pump] { (*pump)(); });
            return;
        }
        qint64 size = std::min<qint64>(chunk.size(), total - *sent);
        if (dropAfter >= 0)
            size = std::min(size, dropAfter - *sent);
        guard->write(chunk.constData(), size);
        *sent += size;
        // A zero delay still goes through the event loop, so other sockets and the reading client
        // get to run between chunks.
        if (chunkDelayMs > 0)
            QTimer::singleShot(chunkDelayMs, guard, [pump] { (*pump)(); });
        else
            QTimer::singleShot(0, guard, [pump] { (*pump)(); });
    };
    (*pump)();
}
