#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <memory>

// A loopback port nothing listens on (once this returns).
inline quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class QSslConfiguration;

class QTcpSocket;

// One request as it arrived on the wire.
struct TRecordedRequest {
    QByteArray Raw;             // request line and headers, as sent
    QByteArray Method;
    QByteArray Target;          // path and query, as sent
    QByteArray Path;            // without the query
    QList<QPair<QByteArray, QByteArray>> Headers;

    QByteArray Header(const QByteArray& name) const;
};

// A scripted HTTP/1.1 server on 127.0.0.1 with a port the system picks. Each path gets a
// handler that answers on the raw socket, so a test can also misbehave on purpose.
class TTestServer : public QObject {
    Q_OBJECT
public:
    using THandler = std::function<void(QTcpSocket* socket, const TRecordedRequest& request)>;

    // Listens on `port`, 0 for one the system picks.
    explicit TTestServer(quint16 port = 0);
    // The same over TLS, with the server's certificate and key in `tls`.
    explicit TTestServer(const QSslConfiguration& tls, quint16 port = 0);

    QString Url(const QString& path = QStringLiteral("/")) const;
    quint16 Port() const { return FServer->serverPort(); }

    void Route(const QByteArray& path, THandler handler) { FRoutes[path] = std::move(handler); }
    void Page(const QByteArray& path, const QByteArray& html);
    void Fallback(THandler handler) { FFallback = std::move(handler); }

    QList<TRecordedRequest> Requests;
    int Connections = 0;        // accepted, whether a request followed or not
    int CountOf(const QByteArray& path) const;

    // Answers in full: status line, the headers given plus Content-Length, and the body.
    static void Respond(QTcpSocket* socket, int status, const QByteArray& body = {},
                        const QList<QPair<QByteArray, QByteArray>>& headers = {});
    // Sends headers, then `total` bytes of `fill` in chunks as the socket drains; when
    // `dropAfter` >= 0, closes the connection after that many body bytes. Without
    // `announceLength`, no Content-Length: the body ends when the connection closes.
    static void Stream(QTcpSocket* socket, qint64 total, const QList<QPair<QByteArray, QByteArray>>& headers,
                       qint64 dropAfter = -1, int chunkDelayMs = 0, bool announceLength = true);

Q_SIGNALS:
    void RequestArrived(const TRecordedRequest& request);

private:
    TTestServer(std::unique_ptr<QTcpServer> server, quint16 port);
    void Accept();

    std::unique_ptr<QTcpServer> FServer;
    QHash<QByteArray, THandler> FRoutes;
    THandler FFallback;
};
