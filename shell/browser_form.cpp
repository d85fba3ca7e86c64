#include "browser_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineProfile>
#include <malloc.h>

#include "accessibility.h"
#include "closing.h"
#include "document_windows.h"
#include "download_saver.h"
#include "event_log.h"
#include "erp_page.h"
#include "erp_view.h"
#include "fonts.h"
#include "hang_watch.h"
#include "notice_panel.h"
#include "notification_notices.h"
#include "page_requests.h"
#include "pdf_windows.h"
#include "printing.h"
#include "prompt_return.h"
#include "resource_load_watcher.h"
#include "screen_fill.h"
#include "site_retry.h"

TFrmBrowser::TFrmBrowser(const TBrowserSetup& setup)
    : FSetup(setup), FTrust(setup.TrustedAuthorities)
{
    HardenEngine(setup.Engine.JavaScriptJit);            // before the view, which may start the engine
    setWindowTitle(QStringLiteral("QuorvelERP"));
    SetAccessibleRole(this, QAccessible::Window);
    setFont(ChineseFont(12));

    Panel1 = AddLoadingPanel(this);

    // Every print of the client goes one way: the main page's, the document windows', the PDF windows'.
    FPrinting = new TPrinting(FSetup.Prompts, FSetup.DirectPrint, this);
    FPdfWindows = new TPdfWindows(FSetup.Prompts, FPrinting, [this] { return Chromium1->url().toString(); }, this);
    FDownloads = new TDownloadSaver(FSetup.Prompts, FSetup.FrmDownLoad, FPrinting, FPdfWindows, this);
    FWindows = std::make_unique<TDocumentWindows>(
        TClickRules{QUrl(setup.SiteUrl), setup.DocumentLinkPatterns, setup.DocumentWindowPatterns, setup.OtherSites, setup.TrustedOrigins},
        [this](QObject* owner) { return NewPage(owner); }, FSetup.Prompts, FPrinting, FPdfWindows, nullptr);
    Chromium1 = new TErpView(FSetup.Prompts, FPrinting, Panel1);
    FClosing = new TClosing(FSetup.Prompts, FDownloads, FWindows.get(), [this] { return FPage.get(); }, FPrinting, this);
    FRequests = new TPageRequests(setup.SitePermissions, QUrl(setup.SiteUrl), setup.Prompts, this);
    FNotifications = new TNotificationNotices(this, [this] { BringToFront(); });
    Chromium1->hide();

    Notice = AddViewAndNotice(Panel1, Chromium1);
    connect(Chromium1, &TErpView::CrashNotice, Notice, &TNoticePanel::Show);
    connect(Notice, &TNoticePanel::RetryClicked, Chromium1, &TErpView::ResumeAfterCrashes);
    // What a stuck page held is gone with its renderer: the site's session too, as far as the
    // client can tell. The document windows stay (one that shared the renderer reloads itself).
    connect(Chromium1, &TErpView::StuckPageEnded, this, [this] {
        SignInNewSession(QStringLiteral("page renderer ended as stuck: signing in anew, session %1"), QStringLiteral("stuck page"));
    });

    FScanners = std::make_unique<TScanners>(FSetup.Scanners, Chromium1, [this](const QString& text) { Chromium1->ShowWindowNotice(text); });

    IdHTTP1 = new TSignInClient(this);
    connect(IdHTTP1, &TSignInClient::Ended, this, &TFrmBrowser::SignInEnded);
    OpenSession();

    if (FSetup.IdleReset.count() > 0) {
        FIdle = new TIdleWatch(FSetup.IdleReset, FSetup.IdleCountdown, FSetup.Prompts, this);
        FIdle->SetHold([this] { return WorkInFlight(); });
        connect(FIdle, &TIdleWatch::ResetDue, this, &TFrmBrowser::StartAfresh);
    }

    new TPromptReturn(this);
    LetKeyboardReachNotices(this, Chromium1);
    new TScreenFill(this);
    FMacAddress = QString::fromStdString(FSetup.MacSource ? FSetup.MacSource() : std::string());
}

TFrmBrowser::~TFrmBrowser() = default;

void TFrmBrowser::OpenSession()
{
    // The old profile goes first: the new one, of the same name, takes over the HTTP cache.
    FSiteProfile.reset();
    FSiteProfile = std::make_unique<TSiteProfile>(FSetup.CacheFolder, FWindows->Content(), FSetup.Engine, FSetup.Locale);
    FProfile = FSiteProfile->Profile();
    FPdfWindows->SetFolder(FSiteProfile->RunFolder());
    connect(FProfile, &QWebEngineProfile::downloadRequested, this, &TFrmBrowser::Chromium1GetDownloadHandler);
    FSetup.ClientIdentity.AddTo(FProfile);
    FNotifications->Present(FProfile);

    FPage.reset(NewPage(nullptr));
    auto* watcher = new TResourceLoadWatcher(FPage.get());
    connect(watcher, &TResourceLoadWatcher::ResourceLoad, this, &TFrmBrowser::Chromium1BeforeResourceLoad,
            Qt::QueuedConnection);
    FPage->setUrlRequestInterceptor(watcher);
    Chromium1->setPage(FPage.get());
    connect(FPage.get(), &QWebEnginePage::loadFinished, this, &TFrmBrowser::Chromium1LoadEnd);
    // A page stuck in its first load never ends it: the view shows, so that its notice is seen.
    connect(THangWatch::OfPage(FPage.get()), &THangWatch::Told, this, &TFrmBrowser::Chromium1LoadEnd);
    FRetry = new TSiteRetry(FPage.get(), Notice, FPage.get());
    FRetry->SetCertificate(FSetup.ClientIdentity.Certificate);
    FRetry->SetLoader([this](const QUrl& url) {
        // The site was unreachable when the workstation signed in: sign in first this time.
        if (!IdHTTP1->Delivered() && url.matches(QUrl(EntryUrl(FSetup.SiteUrl, FSessionNumber)), QUrl::None))
            SignIn();
        else
            Chromium1->load(url);
    });
    Notice->ShowCertificateRefusals(FPage.get());
}

void TFrmBrowser::StartAfresh()
{
    // Nothing is sent to the site but the new sign-in and entry: its own log-out may not exist.
    FWindows->CloseAll();
    FPdfWindows->CloseAll();
    Chromium1->hide();
    Notice->hide();
    FLastLinkUrl.clear();
    FRequests->ForgetAnswers();
    FPage.reset();
    OpenSession();
    Chromium1->StartOver();
    SignInNewSession(QStringLiteral("idle reset after ") + DescribeIdleTime(FSetup.IdleReset) + QStringLiteral(": new session %1"),
                     QStringLiteral("idle"));
}

void TFrmBrowser::SignInNewSession(const QString& line, const QString& cause)
{
    FSessionNumber = MakeSessionNumber(FSetup.Session);
    LogEvent(TEventLevel::Info, TEvent::SessionRenewed, line.arg(FSessionNumber),
             {{"QUORVEL_SESSION", FSessionNumber}, {"QUORVEL_CAUSE", cause}});
    SignIn();
}

QString TFrmBrowser::WorkInFlight() const
{
    if (FDownloads->Running())
        return QStringLiteral("文件正在下载，下载完成后将返回首页。");
    if (FScanners->Scanning())
        return QStringLiteral("正在接收扫码，完成后将返回首页。");
    return FPrinting->HandingOver() ? QStringLiteral("正在打印，打印完成后将返回首页。") : QString();
}

TErpPage* TFrmBrowser::NewPage(QObject* parent)
{
    auto* page = new TErpPage(FProfile, FSetup.Prompts, &FTrust, FWindows->Content(),
                              [this](TErpPage* page, const QUrl& target) { return FWindows->LinkClicked(page, target, FLastLinkUrl); },
                              parent);
    connect(page, &QWebEnginePage::linkHovered, this, &TFrmBrowser::Chromium1StatusMessage);
    new THangWatch(page, FSetup.Hang);
    connect(page, &QWebEnginePage::selectClientCertificate, this,
            [this](QWebEngineClientCertificateSelection selection) { FSetup.ClientIdentity.Choose(selection, FSetup.SiteUrl); });
    FRequests->Watch(page);
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [this, page](QWebEngineNewWindowRequest& request) { Chromium1BeforePopup(page, request); });
    return page;
}

void TFrmBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TFrmBrowser::FormShow()
{
    SignIn();
}

void TFrmBrowser::closeEvent(QCloseEvent* event)
{
    // FormCloseQuery: the pages and downloads are asked first (TClosing then ends the program), but
    // for the desktop session's end. exit(), not quit(): quit() would ask the progress window too.
    if (FClosing->MayClose())
        return QCoreApplication::exit(0);
    event->ignore();
    FClosing->Start();
}

void TFrmBrowser::SignIn()
{
    // Once per run: a sign-in sent again keeps its session number.
    if (FSessionNumber.isEmpty())
        FSessionNumber = MakeSessionNumber(FSetup.Session);
    const QUrl url(SignInUrl(FSetup.SiteUrl, FMacAddress, FSessionNumber));
    // The way the view goes too.
    const QNetworkProxy proxy = ProxyFor(url);
    if (proxy.type() == QNetworkProxy::HttpProxy)
        FRetry->SetProxy(QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port()));
    IdHTTP1->Get(url, FSetup.SignInLimit, FSetup.ClientIdentity.SignInTls(FTrust.Configuration()), proxy);
}

void TFrmBrowser::SignInEnded(bool accepted, int status, const QString& detail)
{
    IdHTTP1->Journal(status, detail, FMacAddress, FSessionNumber);
    // The site opens whichever way the sign-in ended.
    emit SiteOpening(accepted, detail);
    Chromium1->load(QUrl(EntryUrl(FSetup.SiteUrl, FSessionNumber)));
}

void TFrmBrowser::Chromium1BeforeResourceLoad()
{
    if (Chromium1->isHidden())
        ShowLoadingText(Panel1);
}

void TFrmBrowser::Chromium1LoadEnd()
{
    if (!Chromium1->isHidden())
        return;
    Chromium1->show();
    Chromium1->setFocus(Qt::OtherFocusReason);          // the keys go to the page, as a browser's
    LoadingTextCovered(Panel1);
    // Start-up is over: the memory it freed goes back to the system.
    QTimer::singleShot(0, [] { malloc_trim(0); });
}

void TFrmBrowser::BringToFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    show();
    raise();
    activateWindow();
}

void TFrmBrowser::Chromium1StatusMessage(const QString& linkUrl)
{
    FLastLinkUrl = linkUrl;
}

bool TFrmBrowser::IsDocumentLink() const
{
    return ::IsDocumentLink(FLastLinkUrl, FWindows->Rules().DocumentLinkPatterns);
}

void TFrmBrowser::Chromium1BeforePopup(TErpPage* opener, QWebEngineNewWindowRequest& request)
{
    FWindows->Open(opener, request, FLastLinkUrl);
}

void TFrmBrowser::Chromium1GetDownloadHandler(QWebEngineDownloadRequest* download)
{
    FDownloads->Save(download, FWindows->ClaimedBy(download));
}
