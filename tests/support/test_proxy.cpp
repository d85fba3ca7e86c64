#include "test_proxy.h"

#include <QTcpSocket>
#include <QUrl>

TTestProxy::TTestProxy()
{
    FServer.listen(QHostAddress::LocalHost, 0);
    connect(&FServer, &QTcpServer::newConnection, this, &TTestProxy::Accept);
}

int TTestProxy::CountOf(const QByteArray& pathStart) const
{
    int count = 0;
    for (const QByteArray& head : Requests) {
        const QUrl url(QString::fromLatin1(head.left(head.indexOf("\r\n")).split(' ').value(1)));
        count += url.path(QUrl::FullyEncoded).toLatin1().startsWith(pathStart);
    }
    return count;
}

void TTestProxy::Accept()
{
    while (QTcpSocket* client = FServer.nextPendingConnection()) {
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, client] {
            // The head is kept as a socket property so that partial reads add up across readyRead
            // calls; once it has been forwarded, later bytes on this connection are ignored.
            if (client->property("forwarded").toBool())
                return;
            QByteArray head = client->property("head").toByteArray() + client->readAll();
            client->setProperty("head", head);
            if (!head.contains("\r\n\r\n"))
                return;
            client->setProperty("forwarded", true);
            // Only the head up to and including the blank line is recorded, not body bytes that
            // arrived in the same read.
            Requests.append(head.left(head.indexOf("\r\n\r\n") + 4));
            Forward(client, head);
        });
    }
}

void TTestProxy::Forward(QTcpSocket* client, const QByteArray& head)
{
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.value(0) == "CONNECT") {
        // Squid's default: tunnels to the TLS port only.
        client->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    const QUrl url(QString::fromLatin1(requestLine.value(1)));
    if (url.scheme() != QLatin1String("http") || (!FNames.contains(url.host().toLatin1()) && url.host() != QLatin1String("127.0.0.1"))) {
        client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    // The request in origin form, one per connection.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray forwarded = requestLine.value(0) + ' ' + (target.isEmpty() ? "/" : target) + ' ' + requestLine.value(2) + "\r\n";
    for (const QByteArray& line : head.mid(head.indexOf("\r\n") + 2).split('\n')) {
        const QByteArray header = line.trimmed();
        // The client's connection headers are dropped and a single "Connection: close" is added,
        // so the site closes after its answer, and that close ends the relay.
        if (header.isEmpty() || header.toLower().startsWith("proxy-connection:") || header.toLower().startsWith("connection:"))
            continue;
        forwarded += header + "\r\n";
    }
    forwarded += "Connection: close\r\n\r\n";

    auto* site = new QTcpSocket(client);
    connect(site, &QTcpSocket::connected, site, [site, forwarded] { site->write(forwarded); });
    connect(site, &QTcpSocket::readyRead, client, [site, client] { client->write(site->readAll()); });
    connect(site, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    // A normal close by the site is left to the disconnected handler. After any byte has been
    // relayed, a 502 would be mixed into the answer, so the client is only closed.
    connect(site, &QTcpSocket::errorOccurred, client, [site, client](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        if (site->property("answered").toBool())
            return client->disconnectFromHost();
        client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client->disconnectFromHost();
    });
    connect(site, &QTcpSocket::readyRead, site, [site] { site->setProperty("answered", true); });
    // Every accepted host, named or not, is reached on loopback; a URL without a port uses 80.
    site->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(url.port(80)));
}
