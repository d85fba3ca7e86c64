#pragma once

#include <QByteArray>
#include <QSet>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A forward HTTP proxy on 127.0.0.1 with a port the system picks, with a proxy's default
// rules: absolute-form requests are forwarded (one per connection), CONNECT only to port 443.
// It resolves the names it is given itself, so that a site can be reachable through it alone,
// and answers 502 when it cannot reach the site, before any byte from it.
class TTestProxy : public QObject {
    Q_OBJECT
public:
    TTestProxy();

    quint16 Port() const { return FServer.serverPort(); }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(Port()); }

    // Requests for `name` go to 127.0.0.1.
    void Resolve(const QByteArray& name) { FNames.insert(name); }

    QList<QByteArray> Requests;                          // each request's head as it arrived
    int CountOf(const QByteArray& pathStart) const;      // requests whose address' path starts so

private:
    void Accept();
    void Forward(QTcpSocket* client, const QByteArray& head);

    QTcpServer FServer;
    QSet<QByteArray> FNames;
};
