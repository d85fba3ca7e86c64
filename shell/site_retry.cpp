/*
 * Watches the page's loads and, after a failure that trying again can mend, shows a notice and
 * loads the same address again after a growing pause. LoadingChanged sorts each failure into a
 * certificate refusal or an unreachable site. RetryLater logs it, shows the notice and starts the
 * single-shot timer, and Retry counts the try and loads through FLoad. A successful load that is
 * not an error page stops the timer, resets the count and hides the notice. FRetries is reset only
 * there, so the pauses keep growing until the site loads.
 */
#include "site_retry.h"

#include <QWebEnginePage>

#include "client_identity.h"
#include "event_log.h"
#include "notice_panel.h"

TSiteRetry::TSiteRetry(QWebEnginePage* page, TNoticePanel* notice, QObject* parent)
    : QObject(parent), FPage(page), FNotice(notice), FLoad([page](const QUrl& url) { page->load(url); })
{
    // Single-shot, so each failure schedules exactly one new load.
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TSiteRetry::Retry);
    connect(page, &QWebEnginePage::loadingChanged, this, &TSiteRetry::LoadingChanged);
}

void TSiteRetry::LoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !info.isErrorPage()) {
        // A page came in by other means (the site's own script, say): no older retry may replace it.
        FTimer.stop();
        FRetries = 0;
        FNotice->hide();
        NoteEvent(TEvent::PageLoaded);
        return;
    }
    // Loads that have started or were stopped need nothing.
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    // The query and user info are stripped from the address logged.
    const QString address = info.url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
    // Certificate refusals are checked first. A 400 carrying one of the server's certificate pages
    // is therefore retried and named, although SiteFailureReason would ignore it.
    if (const QString refusal = CertificateRefusalReason(info.errorDomain(), info.errorCode(), FPage->title()); !refusal.isEmpty()) {
        const bool http = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
        return RetryLater(TEvent::ClientCertificate, info.url(), refusal,
                          QStringLiteral("the site refused the workstation's certificate (%1) at %2; certificate %3")
                              .arg(http ? QStringLiteral("HTTP %1: %2").arg(info.errorCode()).arg(FPage->title())
                                        : QStringLiteral("error %1").arg(info.errorCode()),
                                   address,
                                   FCertificate.isNull() ? QStringLiteral("none configured") : DescribeCertificate(FCertificate)),
                          QStringLiteral("%1，正在重试…\n请将此信息告知系统管理员：%2")
                              .arg(refusal, FCertificate.isNull() ? QStringLiteral("本工作站未配置证书。")
                                                                  : QStringLiteral("工作站证书 %1，有效期至 %2。")
                                                                        .arg(FCertificate.subjectDisplayName(),
                                                                             FCertificate.expiryDate().toUTC().toString(QStringLiteral("yyyy-MM-dd")))));
    }
    // An empty reason schedules nothing, and the failed page stays. A retry already pending on the
    // timer still runs.
    const QString reason = SiteFailureReason(info.errorDomain(), info.errorCode(), info.isErrorPage(), FProxy);
    if (reason.isEmpty())
        return;
    RetryLater(TEvent::SiteUnreachable, info.url(), reason,
               QStringLiteral("site not reachable (%1, error %2) at %3").arg(reason).arg(info.errorCode()).arg(address),
               QStringLiteral("无法连接到服务器，正在重试…\n%1").arg(reason));
}

void TSiteRetry::RetryLater(TEvent event, const QUrl& url, const QString& reason, const QString& journal, const QString& notice)
{
    // Retry loads FUrl again and reuses FNoticeHead for its notice.
    FUrl = url;
    FReason = reason;
    FNoticeHead = notice;
    // With no retries yet the pause is RetryPause(1), 2 s; after two failed retries it is
    // RetryPause(3), 8 s.
    const auto pause = RetryPause(FRetries + 1);
    LogEvent(TEventLevel::Warning, event, QStringLiteral("%1; trying again in %2 s").arg(journal).arg(pause.count()),
             {{"QUORVEL_URL", url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)}, {"QUORVEL_REASON", reason}});
    FNotice->Show(QStringLiteral("%1\n已重试 %2 次，%3 秒后再试").arg(notice).arg(FRetries).arg(pause.count()));
    // Starting the timer again replaces any retry still pending.
    FTimer.start(pause);
}

void TSiteRetry::Retry()
{
    // The count grows before the load, so the notice and the pause after another failure reflect
    // this try. The load's outcome comes back through LoadingChanged.
    ++FRetries;
    FNotice->Show(QStringLiteral("%1\n第 %2 次重试").arg(FNoticeHead).arg(FRetries));
    FLoad(FUrl);
}

QString SiteFailureReason(QWebEngineLoadingInfo::ErrorDomain domain, int errorCode, bool isErrorPage, const QString& proxy)
{
    using D = QWebEngineLoadingInfo;
    switch (domain) {
    case D::DnsErrorDomain:
        return QStringLiteral("找不到服务器的地址");
    case D::ConnectionErrorDomain:
    case D::HttpErrorDomain:
        switch (errorCode) {
        case -102:  // ERR_CONNECTION_REFUSED
            return QStringLiteral("服务器拒绝连接");
        case -105:  // ERR_NAME_NOT_RESOLVED
        case -137:  // ERR_NAME_RESOLUTION_FAILED
            return QStringLiteral("找不到服务器的地址");
        case -7:    // ERR_TIMED_OUT
        case -118:  // ERR_CONNECTION_TIMED_OUT
            return QStringLiteral("连接超时");
        case -106:  // ERR_INTERNET_DISCONNECTED
        case -109:  // ERR_ADDRESS_UNREACHABLE
            return QStringLiteral("网络不通");
        case -130:  // ERR_PROXY_CONNECTION_FAILED
            // trimmed() drops the trailing space left when no proxy is named.
            return QStringLiteral("无法连接到代理服务器 %1").arg(proxy).trimmed();
        case -324:  // ERR_EMPTY_RESPONSE
            return QStringLiteral("服务器没有响应");
        case -375:  // ERR_TOO_MANY_RETRIES: a sign-in the site kept refusing, not a network fault
            // Returning empty means no retry is scheduled for this error.
            return {};
        default:
            return QStringLiteral("网络连接中断（错误 %1）").arg(errorCode);
        }
    case D::HttpStatusCodeDomain:
        // A 5xx that brought a page of the site's own is the site talking: leave it shown.
        if (errorCode >= 500 && isErrorPage)
            return QStringLiteral("服务器出错（HTTP %1）").arg(errorCode);
        return {};
    default:
        return {};
    }
}

QString CertificateRefusalReason(QWebEngineLoadingInfo::ErrorDomain domain, int errorCode, const QString& title)
{
    using D = QWebEngineLoadingInfo;
    // Only these two connection codes and the two exact 400 page titles count as refusals.
    // Anything else returns empty and falls to the general failure path.
    if (domain == D::ConnectionErrorDomain) {
        switch (errorCode) {
        case -117:  // ERR_BAD_SSL_CLIENT_AUTH_CERT: the handshake's alert
            return QStringLiteral("服务器拒绝了本工作站的证书");
        case -110:  // ERR_SSL_CLIENT_AUTH_CERT_NEEDED
            return QStringLiteral("服务器没有收到本工作站的证书");
        default:
            return {};
        }
    }
    // nginx's own pages for its codes 495 and 496, sent as 400.
    if (domain == D::HttpStatusCodeDomain && errorCode == 400) {
        if (title == QLatin1String("400 The SSL certificate error"))
            return QStringLiteral("服务器拒绝了本工作站的证书");
        if (title == QLatin1String("400 No required SSL certificate was sent"))
            return QStringLiteral("服务器没有收到本工作站的证书（证书可能已过期）");
    }
    return {};
}

std::chrono::seconds RetryPause(int attempt)
{
    // The same schedule: 2, 4, 8, 16, then 30 s for every later attempt.
    const int shift = std::min(std::max(attempt, 1) - 1, 5);
    return std::chrono::seconds(std::min(2 << shift, 30));
}
