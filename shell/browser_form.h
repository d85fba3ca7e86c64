#pragma once

#include <QLabel>
#include <QWidget>
#include <memory>

#include "browser_setup.h"
#include "site_trust.h"

class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineProfile;
class TClosing;
class TDocumentWindows;
class TDownloadSaver;
class TPdfWindows;
class TPrinting;
class TErpPage;
class TErpView;
class TNoticePanel;
class TNotificationNotices;
class TPageRequests;
class TFrmDownLoad;
class TPrompts;
class TSiteProfile;
class TSiteRetry;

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
    // The site's notifications shown over the window.
    TNotificationNotices* Notifications() const { return FNotifications; }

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
    // A new session number signed in and the site opened with it, journaled as `line` (its %1
    // the number) for `cause` ("idle", "stuck page").
    void SignInNewSession(const QString& line, const QString& cause);
    // What holds the start afresh, in the user's words; "" when nothing does.
    QString WorkInFlight() const;
    void SignIn();
    void SignInEnded(bool accepted, int status, const QString& detail);
    void Chromium1BeforeResourceLoad();
    void Chromium1LoadEnd();
    void Chromium1StatusMessage(const QString& linkUrl);
    void Chromium1BeforePopup(TErpPage* opener, QWebEngineNewWindowRequest& request);
    void Chromium1GetDownloadHandler(QWebEngineDownloadRequest* download);
    TErpPage* NewPage(QObject* parent);

    TBrowserSetup FSetup;
    TSiteTrust FTrust;
    // The site's profile outlives every page: members go in reverse order, and all of them before
    // the widgets, so the main page and the document windows (whose pages are theirs) go first.
    std::unique_ptr<TSiteProfile> FSiteProfile;
    QWebEngineProfile* FProfile = nullptr;
    TPrinting* FPrinting;
    TPdfWindows* FPdfWindows;
    std::unique_ptr<TDocumentWindows> FWindows;
    std::unique_ptr<TErpPage> FPage;                     // the main view's
    TSiteRetry* FRetry;
    TDownloadSaver* FDownloads;
    TClosing* FClosing;
    TPageRequests* FRequests;                            // what the pages ask of the web platform
    TNotificationNotices* FNotifications;
    std::unique_ptr<TScanners> FScanners;                // the scanners that type into the main view's fields
    QString FLastLinkUrl;
    QString FMacAddress;
    QString FSessionNumber;
    bool FShown = false;
    TIdleWatch* FIdle = nullptr;
};
