#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <optional>

class QTcpSocket;

// How long the sign-in may take, connection and answer together, before the site is
// opened without waiting any longer.
inline constexpr std::chrono::milliseconds kSignInLimit{10000};

// The sign-in request as it goes on the wire: to the site, or with the absolute address to an
// HTTP proxy that forwards it (`proxied`).
QByteArray MakeSignInRequest(const QUrl& signInUrl, bool proxied = false);

// The way the engine goes to `url`: the desktop's and the environment's proxy settings when
// the process follows the system, else the application's proxy; none for this machine's own
// addresses, which the engine never sends through a proxy. An HTTP proxy or none.
QNetworkProxy ProxyFor(const QUrl& url);

// "direct" or "through proxy host:port", for the administrator's log.
QString DescribeWay(const QNetworkProxy& proxy);

// The HTTP client of the sign-in: one GET per run, exactly as the site expects it.
// It sends the request once and never again (Qt's own client repeats a GET whose
// connection drops), follows no redirect, offers no credentials and keeps no cookies.
// Each Get reports once: when the status line and headers have arrived, when the request
// fails, or when the time limit passes. The body is never read.
class TSignInClient : public QObject {
    Q_OBJECT
public:
    explicit TSignInClient(QObject* parent = nullptr);
    ~TSignInClient() override;

    // `tls`: the settings of an https connection, its trusted authorities among them; none
    // for Qt's defaults (the system's store). `proxy`: an HTTP proxy to go through (a proxied
    // GET for an http site, a CONNECT tunnel for https), or none. A request still under way is
    // dropped without a report.
    void Get(const QUrl& url, std::chrono::milliseconds limit,
             const std::optional<QSslConfiguration>& tls = std::nullopt,
             const QNetworkProxy& proxy = QNetworkProxy::NoProxy);

    // Whether a request has been written to a connected socket: the site may have it, so it
    // must not be sent again. A request that found no connection was not delivered.
    bool Delivered() const { return FDelivered; }
    // Why the last request got no answer from the site, in a word the monitoring counts by:
    // "timeout", "refused", "host not found", "tls", "proxy", "closed", "bad answer", "network";
    // "" when it was answered.
    const QString& FailureCause() const { return FCause; }
    // Says in the journal how the last request ended (`status` and `detail` as Ended gave them):
    // for the workstation `mac` and its session `session`, the time it took and the way it went.
    void Journal(int status, const QString& detail, const QString& mac, const QString& session) const;

Q_SIGNALS:
    // accepted: a 2xx answer. status: the site's HTTP status; 0 when the site did not answer.
    // detail: what happened, for tests and diagnostics.
    void Ended(bool accepted, int status, const QString& detail);

private:
    void ReadAnswer();
    void End(bool accepted, const QString& detail, int status = 0, const QString& cause = {});

    QPointer<QTcpSocket> FSocket;
    QTimer FLimit;
    QByteArray FHead;
    int FStatus = 0;
    bool FDelivered = false;
    bool FProxied = false;                               // an http site's request sent to a proxy
    QString FCause;
    QElapsedTimer FClock;                                // since the last Get
    QNetworkProxy FProxy;                                // the last Get's way out
};
