/*
 * Runs the sign-in as one hand-written HTTP/1.1 GET over a raw socket and reports how it ended.
 * Get builds the request with MakeSignInRequest and opens a plain or TLS socket. The socket goes
 * directly, through a CONNECT tunnel, or to an HTTP proxy that ProxyFor chose. It writes the
 * request once the connection or handshake is up. ReadAnswer parses the status line and headers as
 * they arrive. Every outcome (an answer, a socket error, an oversized head, the time limit) goes
 * through End, which tears the socket down and emits Ended; Journal then logs the run from the
 * cause, clock and way that Get and End left behind.
 */
#include "sign_in.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>

#include "event_log.h"

namespace {
// Over-long or endless answers are failures, not something to buffer.
constexpr qsizetype kMaxHeaderLine = 8 * 1024;
// This is also the socket's read buffer size, so Qt queues no more than this from the network; the
// status line and headers together may not exceed it.
constexpr qsizetype kMaxHead = 64 * 1024;

// Any scheme other than https gets 80, so an http URL with no port ends up on port 80.
int DefaultPort(const QUrl& url)
{
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

// Maps Qt's socket error to one of the words FailureCause reports; any error not listed becomes
// "network". This "timeout" is Qt's own; the FLimit timer reports "timeout" through End
// separately.
QString SocketFailureCause(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("refused");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("host not found");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("timeout");
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QStringLiteral("tls");
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QStringLiteral("proxy");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("closed");
    default:
        return QStringLiteral("network");
    }
}
} // namespace

QByteArray MakeSignInRequest(const QUrl& url, bool proxied)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (url.host().contains(u':'))
        host = '[' + host + ']';
    const int port = url.port(DefaultPort(url));
    if (port != DefaultPort(url))
        host += ':' + QByteArray::number(port);
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    if (proxied)
        target = url.scheme().toLatin1() + "://" + host + target;
    // Connection: close makes the server end the connection after its answer, so nothing is kept
    // open for reuse.
    return "GET " + target + " HTTP/1.1\r\n"
           "Host: " + host + "\r\n"
           "Accept: text/html, */*\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
           "Content-Type: text/html\r\n"
           "Connection: close\r\n"
           "\r\n";
}

TSignInClient::TSignInClient(QObject* parent)
    : QObject(parent)
{
    // The limit fires once per Get. If an answer or error has already ended the run, End finds no
    // socket and ignores it.
    FLimit.setSingleShot(true);
    connect(&FLimit, &QTimer::timeout, this, [this] { End(false, QStringLiteral("no answer in time"), 0, QStringLiteral("timeout")); });
}

TSignInClient::~TSignInClient()
{
    // A run still under way is aborted without an Ended signal. The socket is this object's child
    // and goes with it.
    if (FSocket)
        FSocket->abort();
}

QNetworkProxy ProxyFor(const QUrl& url)
{
    // The engine never sends this machine's own addresses through a proxy.
    if (url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback())
        return QNetworkProxy::NoProxy;
    // When the process follows the system, only the first proxy the system lists for this URL is
    // used. An empty list yields a default proxy, which the next line turns into none.
    const QNetworkProxy proxy = QNetworkProxyFactory::usesSystemConfiguration()
                                    ? QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url)).value(0)
                                    : QNetworkProxy::applicationProxy();
    // Only an HTTP proxy is kept; SOCKS or any other type means the sign-in goes direct.
    return proxy.type() == QNetworkProxy::HttpProxy ? proxy : QNetworkProxy(QNetworkProxy::NoProxy);
}

QString DescribeWay(const QNetworkProxy& proxy)
{
    // This matches ProxyFor: anything but an HTTP proxy is reported as direct.
    if (proxy.type() != QNetworkProxy::HttpProxy)
        return QStringLiteral("direct");
    return QStringLiteral("through proxy %1:%2").arg(proxy.hostName()).arg(proxy.port());
}

void TSignInClient::Get(const QUrl& url, std::chrono::milliseconds limit, const std::optional<QSslConfiguration>& tls,
                        const QNetworkProxy& proxy)
{
    // The clock restarts for each Get, so Journal's elapsed time covers only this run.
    FClock.start();
    FProxy = proxy;
    // A new request (a new session's) replaces one still under way, which then reports nothing.
    if (FSocket) {
        // Disconnecting first keeps the abort's error signal from reaching End. deleteLater is
        // used because this may run inside one of the old socket's own signals.
        FSocket->disconnect(this);
        FSocket->abort();
        FSocket->deleteLater();
    }
    FDelivered = false;
    const bool secureSite = url.scheme() == QLatin1String("https");
    const bool viaProxy = proxy.type() == QNetworkProxy::HttpProxy;
    QTcpSocket* socket = secureSite ? new QSslSocket(this) : new QTcpSocket(this);
    FSocket = socket;
    // An https site through the proxy's CONNECT tunnel, which Qt's socket makes; an http site's
    // request goes to the proxy as it is, since proxies refuse CONNECT to other ports than 443.
    socket->setProxy(secureSite && viaProxy ? proxy : QNetworkProxy(QNetworkProxy::NoProxy));
    // FProxied holds only for an http site via a proxy. It decides the absolute target, the
    // address connected to, and how ReadAnswer treats 502 to 504.
    FProxied = viaProxy && !secureSite;
    socket->setReadBufferSize(kMaxHead);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (FSocket)
            End(false, FSocket->errorString(), 0, SocketFailureCause(FSocket->error()));
    });
    connect(socket, &QIODevice::readyRead, this, &TSignInClient::ReadAnswer);
    FHead.clear();
    FStatus = 0;
    // The request is built now and captured by value. FDelivered is set just before the write, so
    // it counts as delivered from then on.
    const auto send = [this, socket, request = MakeSignInRequest(url, FProxied)] {
        FDelivered = true;
        socket->write(request);
    };
    // The limit starts before connecting, so it covers name lookup, connection, the TLS handshake
    // and the answer together.
    FLimit.start(limit);
    if (secureSite) {
        auto* secure = static_cast<QSslSocket*>(socket);
        // Certificates are checked: the default peer verification stays on.
        if (tls)
            secure->setSslConfiguration(*tls);
        connect(secure, &QSslSocket::encrypted, this, send);
        // The connection is to the site itself; when a proxy is set on the socket, Qt opens the
        // CONNECT tunnel to it.
        secure->connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)));
    } else {
        connect(socket, &QAbstractSocket::connected, this, send);
        if (FProxied)
            socket->connectToHost(proxy.hostName(), proxy.port());
        else
            socket->connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    }
}

void TSignInClient::ReadAnswer()
{
    while (FSocket && FSocket->canReadLine()) {
        // This allows a line of up to 8 KiB plus CRLF. A longer line is returned cut off without
        // its '\n', and the run fails.
        const QByteArray line = FSocket->readLine(kMaxHeaderLine + 2);
        if (!line.endsWith('\n'))
            return End(false, QStringLiteral("answer header line too long"), 0, QStringLiteral("bad answer"));
        FHead += line;
        if (FStatus == 0) {
            // "HTTP/1.x NNN reason"
            const QList<QByteArray> parts = line.trimmed().split(' ');
            bool number = false;
            const int status = parts.value(1).toInt(&number);
            if (!parts.value(0).startsWith("HTTP/1.") || !number || parts.value(1).size() != 3)
                return End(false, QStringLiteral("not an HTTP answer"), 0, QStringLiteral("bad answer"));
            FStatus = status;
        } else if (line == "\r\n" || line == "\n") {
            // The proxy's own answer that it could not reach the site: the site has nothing.
            if (FProxied && (FStatus == 502 || FStatus == 503 || FStatus == 504)) {
                // A proxy's 502, 503 or 504 means the site never got the request. Clearing
                // FDelivered lets the caller send it again.
                FDelivered = false;
                return End(false, QStringLiteral("the proxy could not reach the site (HTTP %1)").arg(FStatus), 0, QStringLiteral("proxy"));
            }
            // The first empty line ends the head, and the body is never read. A 302, for example,
            // ends with accepted false, status 302 and no cause, and is not followed.
            return End(FStatus >= 200 && FStatus < 300, QStringLiteral("HTTP %1").arg(FStatus), FStatus);
        }
        if (FHead.size() > kMaxHead)
            return End(false, QStringLiteral("answer header too long"), 0, QStringLiteral("bad answer"));
    }
    // A line that keeps growing without an end never becomes readable as a line.
    if (FSocket && FSocket->bytesAvailable() > kMaxHeaderLine)
        End(false, QStringLiteral("answer header line too long"), 0, QStringLiteral("bad answer"));
}

void TSignInClient::End(bool accepted, const QString& detail, int status, const QString& cause)
{
    // Only the first outcome reports. Any later timeout, error or read finds FSocket cleared and
    // does nothing.
    if (!FSocket)
        return;
    // A cause is kept only when the site gave no HTTP status.
    FCause = status > 0 ? QString() : cause;
    FLimit.stop();
    QTcpSocket* socket = FSocket;
    // FSocket is cleared and its signals disconnected before the emit. A slot that calls Get from
    // Ended then starts clean, and the old socket cannot report again.
    FSocket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emit Ended(accepted, status, detail);
}

void TSignInClient::Journal(int status, const QString& detail, const QString& mac, const QString& session) const
{
    // Any HTTP answer means the site has the sign-in; what it thought of it is its business.
    const bool answered = status > 0;
    // The log reads FClock at call time, so the time logged is up to this call. It is Info when
    // the site answered with any status and Warning otherwise.
    LogEvent(answered ? TEventLevel::Info : TEventLevel::Warning, TEvent::SignIn,
             QStringLiteral("sign-in %1: %2 after %3 ms%4, %5; address %6, session %7")
                 .arg(answered ? QStringLiteral("answered") : QStringLiteral("failed"), detail)
                 .arg(FClock.elapsed())
                 .arg(FDelivered ? QString() : QStringLiteral(" (not delivered)"), DescribeWay(FProxy))
                 .arg(mac.isEmpty() ? QStringLiteral("(none)") : mac, session),
             {{"QUORVEL_RESULT", answered ? QStringLiteral("answered") : QStringLiteral("failed")},
              {"QUORVEL_CAUSE", FCause},
              {"QUORVEL_STATUS", QString::number(status)},
              {"QUORVEL_MAC", mac},
              {"QUORVEL_SESSION", session}});
}
