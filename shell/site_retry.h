#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <chrono>
#include "event_log.h"
#include <chrono>
#include <functional>

class QWebEnginePage;
class TNoticePanel;

// Tries a page again when the site could not be reached, with a notice saying why, until a
// page comes in. The failed URL itself is loaded again, so the session number stays.
class TSiteRetry : public QObject {
    Q_OBJECT
public:
    TSiteRetry(QWebEnginePage* page, TNoticePanel* notice, QObject* parent);

    // How a retry loads the URL; by default the page loads it.
    void SetLoader(std::function<void(const QUrl&)> load) { FLoad = std::move(load); }
    // The proxy the view goes through ("host:port"), named when it cannot be reached.
    void SetProxy(const QString& proxy) { FProxy = proxy; }
    // The workstation's certificate, named when the site refuses it.
    void SetCertificate(const QSslCertificate& certificate) { FCertificate = certificate; }

private:
    void LoadingChanged(const QWebEngineLoadingInfo& info);
    void Retry();
    // Says why, and tries again in a while.
    void RetryLater(TEvent event, const QUrl& url, const QString& reason, const QString& journal, const QString& notice);

    QWebEnginePage* FPage;
    TNoticePanel* FNotice;
    std::function<void(const QUrl&)> FLoad;
    QUrl FUrl;
    QString FReason;
    QString FProxy;
    QSslCertificate FCertificate;
    QString FNoticeHead;                                 // what the notice says first
    int FRetries = 0;
    QTimer FTimer;
};

// Why a main-frame load failed, in words for the user, when it is a failure that trying
// again can mend (the site unreachable, the connection broken, a server error without a
// page of its own). Empty for everything else: a page the site sent, a stopped or
// aborted load, a navigation that became a download.
QString SiteFailureReason(QWebEngineLoadingInfo::ErrorDomain domain, int errorCode, bool isErrorPage,
                          const QString& proxy = {});

// Why the site refused the workstation's client certificate, in words for the user: the
// handshake's refusal, or the page a front server (nginx) sends for a certificate it refused or
// did not get, known by its title. Empty when the load failed for anything else.
QString CertificateRefusalReason(QWebEngineLoadingInfo::ErrorDomain domain, int errorCode, const QString& title);

// The pause before try `attempt` (1, 2, ...): 2 s, doubling, at most 30 s.
std::chrono::seconds RetryPause(int attempt);
