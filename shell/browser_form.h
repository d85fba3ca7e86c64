#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "document_link.h"
#include "idle_watch.h"
#include "print_queue.h"
#include "session.h"
#include "sign_in.h"
#include "site_trust.h"
#include "window_rules.h"

class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineProfile;
class TDocumentWindows;
class TPrinting;
class TDownloadSaver;
class TErpPage;
class TErpView;
class TNoticePanel;
class TFrmDownLoad;
class TPrompts;
class TSiteProfile;
class TSiteRetry;

// Everything the main window takes from outside; tests point it at a loopback site and
// answer its prompts.
struct TBrowserSetup {
    QString SiteUrl;                                     // root of the ERP site, ending in "/"
    QStringList DocumentLinkPatterns = DefaultDocumentLinkPatterns();  // links that may open a window
    QStringList DocumentWindowPatterns;                  // windows on the site a click may open
    TOtherSites OtherSites = TOtherSites::InClient;      // where a click to another site leads
    TPrompts* Prompts = nullptr;
    TFrmDownLoad* FrmDownLoad = nullptr;
    std::function<std::string()> MacSource;              // the sign-in hardware address; may throw
    std::chrono::milliseconds SignInLimit = kSignInLimit;
    std::optional<QList<QSslCertificate>> TrustedAuthorities;  // none: the system's store
    QLocale Locale = QLocale::system();                  // the languages the site is asked for
    QString CacheFolder;                                 // the site's cached files; empty: the user's cache folder
    TSessionSource Session;
    std::chrono::seconds IdleReset{0};                   // no input for this long: start afresh; 0: never
    QList<TDirectPrintRule> DirectPrint;                 // prints that go straight to a queue
    std::chrono::milliseconds IdleCountdown = kIdleCountdown;  // the last countdown before that (tests shorten it)
};

// The main window: the ERP site in a full-window browser view, with a loading panel under it.
class TFrmBrowser : public QWidget {
    Q_OBJECT
public:
    explicit TFrmBrowser(const TBrowserSetup& setup);
    ~TFrmBrowser() override;

    QLabel* Panel1;
    TErpView* Chromium1;
    TSignInClient* IdHTTP1;
    TNoticePanel* Notice;                                // over the view when the site cannot be shown

    QString LastLinkUrl() const { return FLastLinkUrl; }
    QString MacAddress() const { return FMacAddress; }
    QString SessionNumber() const { return FSessionNumber; }
    QWebEngineProfile* Profile() const { return FProfile; }
    TIdleWatch* IdleWatch() const { return FIdle; }      // none unless the client starts afresh when idle

    // Whether the last link reported points at an office document.
    bool IsDocumentLink() const;

    // Brings the window to the front, as when the client is started a second time.
    void BringToFront();

Q_SIGNALS:
    // The sign-in has ended and the entry URL is being loaded.
    void SiteOpening(bool signInAccepted, const QString& detail);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();
    // A new profile and a new page in the view, wired as the window's: a session's own state.
    void OpenSession();
    // The state of the session gone, a new session signed in and opened, as at start.
    void StartAfresh();
    // What holds the start afresh, in the user's words; "" when nothing does.
    QString WorkInFlight() const;
    void SignIn();
    void SignInEnded(bool accepted, const QString& detail);
    void Chromium1BeforeResourceLoad();
    void Chromium1LoadEnd();
    void Chromium1StatusMessage(const QString& linkUrl);
    void Chromium1BeforePopup(TErpPage* opener, QWebEngineNewWindowRequest& request);
    void Chromium1GetDownloadHandler(QWebEngineDownloadRequest* download);
    TErpPage* NewPage(QObject* parent);

    TBrowserSetup FSetup;
    TSiteTrust FTrust;
    std::unique_ptr<TSiteProfile> FSiteProfile;          // outlives every page, the window's own included
    QString FCertificateProblem;                         // why the engine was last refused a certificate
    QWebEngineProfile* FProfile;
    TErpPage* FPage;
    TSiteRetry* FRetry;
    TDownloadSaver* FDownloads;
    QString FLastLinkUrl;
    QString FMacAddress;
    QString FSessionNumber;
    TDocumentWindows* FWindows;
    TPrinting* FPrinting;
    bool FShown = false;
    QElapsedTimer FSignInClock;
    QNetworkProxy FSignInProxy;                          // the sign-in's way out, the view's too
    TIdleWatch* FIdle = nullptr;
};
