#include "browser_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include "desktop_browser.h"
#include "download_saver.h"
#include "event_log.h"
#include "erp_page.h"
#include "erp_view.h"
#include "fonts.h"
#include "languages.h"
#include "notice_panel.h"
#include "popup_window.h"
#include "prompt_return.h"
#include "site_profile.h"
#include "site_retry.h"

namespace {

// Tells the window that the view is about to load a resource. The engine may call
// interceptors off the UI thread, so the news travels by a queued signal.
class TResourceLoadWatcher : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo&) override { emit ResourceLoad(); }
Q_SIGNALS:
    void ResourceLoad();
};

} // namespace

TFrmBrowser::TFrmBrowser(const TBrowserSetup& setup)
    : FSetup(setup), FTrust(setup.TrustedAuthorities),
      FRules{QUrl(setup.SiteUrl), setup.DocumentLinkPatterns, setup.DocumentWindowPatterns, setup.OtherSites}
{
    setWindowTitle(QStringLiteral("QuorvelERP"));
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    setFont(ChineseFont(12));

    Panel1 = new QLabel(this);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFont(ChineseFont(35, true));
    Panel1->setAutoFillBackground(true);
    Panel1->setPalette(QPalette(Qt::white));
    auto* formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addWidget(Panel1);

    FDownloads = new TDownloadSaver(FSetup.Prompts, FSetup.FrmDownLoad, this);
    Chromium1 = new TErpView(FSetup.Prompts, Panel1);
    Chromium1->hide();

    // The view and the notice share the panel's one cell; the notice lies on top when shown.
    Notice = new TNoticePanel(Panel1);
    auto* panelLayout = new QGridLayout(Panel1);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->addWidget(Chromium1, 0, 0);
    panelLayout->addWidget(Notice, 0, 0);
    connect(Chromium1, &TErpView::CrashNotice, Notice, &TNoticePanel::Show);
    connect(Notice, &TNoticePanel::RetryClicked, Chromium1, &TErpView::ResumeAfterCrashes);

    IdHTTP1 = new TSignInClient(this);
    connect(IdHTTP1, &TSignInClient::Ended, this, &TFrmBrowser::SignInEnded);
    OpenSession();

    if (FSetup.IdleReset.count() > 0) {
        FIdle = new TIdleWatch(FSetup.IdleReset, FSetup.IdleCountdown, FSetup.Prompts, this);
        FIdle->SetHold([this] { return WorkInFlight(); });
        connect(FIdle, &TIdleWatch::ResetDue, this, &TFrmBrowser::StartAfresh);
    }

    new TPromptReturn(this);

    move(416, 150);
    resize(1024, 625);

    FMacAddress = QString::fromStdString(FSetup.MacSource ? FSetup.MacSource() : std::string());
}

TFrmBrowser::~TFrmBrowser()
{
    // Pages go before the site's profile, a member that goes after this body.
    for (const auto& popup : FPopups)
        delete popup;
    delete Chromium1;
}

void TFrmBrowser::OpenSession()
{
    // The old profile goes first: the new one, of the same name, takes over the HTTP cache.
    FSiteProfile.reset();
    FSiteProfile = std::make_unique<TSiteProfile>(
        FSetup.CacheFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) : FSetup.CacheFolder);
    FProfile = FSiteProfile->Profile();
    FDownloads->SetPrivateFolder(FSiteProfile->RunFolder());
    if (const QString languages = AcceptLanguageFor(FSetup.Locale); !languages.isEmpty())
        FProfile->setHttpAcceptLanguage(languages);
    connect(FProfile, &QWebEngineProfile::downloadRequested, this, &TFrmBrowser::Chromium1GetDownloadHandler);

    FPage = NewPage(Chromium1);
    auto* watcher = new TResourceLoadWatcher(FPage);
    connect(watcher, &TResourceLoadWatcher::ResourceLoad, this, &TFrmBrowser::Chromium1BeforeResourceLoad,
            Qt::QueuedConnection);
    FPage->setUrlRequestInterceptor(watcher);
    Chromium1->setPage(FPage);
    connect(FPage, &QWebEnginePage::loadFinished, this, &TFrmBrowser::Chromium1LoadEnd);
    FRetry = new TSiteRetry(FPage, Notice, FPage);
    FRetry->SetLoader([this](const QUrl& url) {
        // The site was unreachable when the workstation signed in: sign in first this time.
        if (!IdHTTP1->Delivered() && url.matches(QUrl(EntryUrl(FSetup.SiteUrl, FSessionNumber)), QUrl::None))
            SignIn();
        else
            Chromium1->load(url);
    });
    // A certificate the client refused ends the load: say so, and leave it at that.
    connect(FPage, &TErpPage::CertificateRefused, this, [this](const QString& problem) { FCertificateProblem = problem; });
    connect(FPage, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
            info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain)
            Notice->Show(QStringLiteral("无法安全连接到服务器：%1。\n请联系系统管理员。")
                             .arg(FCertificateProblem.isEmpty() ? QStringLiteral("证书无效") : FCertificateProblem));
    });
}

void TFrmBrowser::StartAfresh()
{
    // Nothing is sent to the site but the new sign-in and entry: its own log-out may not exist.
    for (const auto& popup : FPopups)
        delete popup;
    FPopups.clear();
    FDownloads->CloseWindows();
    Chromium1->hide();
    Notice->hide();
    FLastLinkUrl.clear();
    delete FPage;
    OpenSession();
    Chromium1->StartOver();
    FSessionNumber = MakeSessionNumber(FSetup.Session);
    LogEvent(TEventLevel::Info, QStringLiteral("idle reset after %1: new session %2").arg(DescribeIdleTime(FSetup.IdleReset), FSessionNumber));
    SignIn();
}

QString TFrmBrowser::WorkInFlight() const
{
    if (FDownloads->Running())
        return QStringLiteral("文件正在下载，下载完成后将返回首页。");
    bool printing = Chromium1->PrintJobRunning() || FDownloads->PrintJobRunning();
    for (const auto& popup : FPopups)
        printing = printing || (popup && popup->PrintJobRunning());
    return printing ? QStringLiteral("正在打印，打印完成后将返回首页。") : QString();
}

TErpPage* TFrmBrowser::NewPage(QObject* parent)
{
    auto* page = new TErpPage(FProfile, FSetup.Prompts, &FTrust,
                              [this](TErpPage* page, const QUrl& target) { return Chromium1LinkClicked(page, target); }, parent);
    connect(page, &QWebEnginePage::linkHovered, this, &TFrmBrowser::Chromium1StatusMessage);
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
    setWindowState(windowState() | Qt::WindowMaximized);
    SignIn();
}

void TFrmBrowser::closeEvent(QCloseEvent* event)
{
    // FormCloseQuery: the window always closes, and with it the program, downloads or not.
    // exit(), not quit(): quit() would first ask the other windows, and the progress window says no.
    event->accept();
    QCoreApplication::exit(0);
}

void TFrmBrowser::SignIn()
{
    // Once per run: a sign-in sent again keeps its session number.
    if (FSessionNumber.isEmpty())
        FSessionNumber = MakeSessionNumber(FSetup.Session);
    FSignInClock.start();
    const QUrl url(SignInUrl(FSetup.SiteUrl, FMacAddress, FSessionNumber));
    // The way the view goes too.
    FSignInProxy = ProxyFor(url);
    if (FSignInProxy.type() == QNetworkProxy::HttpProxy)
        FRetry->SetProxy(QStringLiteral("%1:%2").arg(FSignInProxy.hostName()).arg(FSignInProxy.port()));
    IdHTTP1->Get(url, FSetup.SignInLimit, FTrust.Configuration(), FSignInProxy);
}

void TFrmBrowser::SignInEnded(bool accepted, const QString& detail)
{
    // Any HTTP answer means the site has the sign-in; what it thought of it is its business.
    const bool answered = detail.startsWith(QLatin1String("HTTP "));
    LogEvent(answered ? TEventLevel::Info : TEventLevel::Warning,
             QStringLiteral("sign-in %1: %2 after %3 ms%4, %5; address %6, session %7")
                 .arg(answered ? QStringLiteral("answered") : QStringLiteral("failed"), detail)
                 .arg(FSignInClock.elapsed())
                 .arg(IdHTTP1->Delivered() ? QString() : QStringLiteral(" (not delivered)"), DescribeWay(FSignInProxy))
                 .arg(FMacAddress.isEmpty() ? QStringLiteral("(none)") : FMacAddress, FSessionNumber));
    // The site opens whichever way the sign-in ended.
    emit SiteOpening(accepted, detail);
    Chromium1->load(QUrl(EntryUrl(FSetup.SiteUrl, FSessionNumber)));
}

void TFrmBrowser::Chromium1BeforeResourceLoad()
{
    if (Chromium1->isHidden())
        Panel1->setText(QStringLiteral("正在加载中，请稍候..."));
}

void TFrmBrowser::Chromium1LoadEnd()
{
    if (Chromium1->isHidden())
        Chromium1->show();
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
    return ::IsDocumentLink(FLastLinkUrl, FRules.DocumentLinkPatterns);
}

void TFrmBrowser::Chromium1BeforePopup(TErpPage* opener, QWebEngineNewWindowRequest& request)
{
    const QUrl url = request.requestedUrl();
    const TWindowDecision decision = DecideWindow({url, FLastLinkUrl, request.isUserInitiated(), opener->url()}, FRules);
    switch (decision.Verdict) {
    case TWindowVerdict::DocumentWindow:
    case TWindowVerdict::Judged: {
        // Its page is made like the main one: same profile, same link reports, same rules.
        auto* popup = new TPopupWindow([this](QObject* owner) { return NewPage(owner); }, FSetup.Prompts, QSize(1024, 625));
        FPopups.removeAll(nullptr);
        FPopups.append(popup);
        if (decision.Verdict == TWindowVerdict::Judged)
            popup->Judge([this, opener = QPointer<TErpPage>(opener)](const QUrl& arrived) { return ActOnArrival(opener, arrived); },
                         [this](const QByteArray& pdf, const QString& name) { FDownloads->ShowPdf(pdf, name); },
                         [this, opener = QPointer<TErpPage>(opener)] { RefuseWindow(opener, QUrl(QStringLiteral("about:blank")), kStayedEmpty); });
        request.openIn(popup->Page());
        return;
    }
    case TWindowVerdict::DesktopBrowser:
        SendToDesktopBrowser(opener, url);
        return;
    case TWindowVerdict::Refused:
        // A window the page opened by itself is refused without a word; a click is answered.
        if (!decision.Reason.isEmpty())
            RefuseWindow(opener, url, decision.Reason);
        return;
    }
}

bool TFrmBrowser::ActOnArrival(TErpPage* opener, const QUrl& arrived)
{
    const TWindowDecision decision = DecideArrival(arrived, FRules);
    if (decision.Verdict == TWindowVerdict::DesktopBrowser)
        SendToDesktopBrowser(opener, arrived);
    else if (decision.Verdict == TWindowVerdict::Refused)
        RefuseWindow(opener, arrived, decision.Reason);
    return decision.Verdict == TWindowVerdict::DocumentWindow;
}

void TFrmBrowser::RefuseWindow(TErpPage* opener, const QUrl& url, const QString& reason)
{
    LogEvent(TEventLevel::Warning, QStringLiteral("window refused: %1 (%2)").arg(url.toString(QUrl::RemoveUserInfo), reason));
    if (auto* view = qobject_cast<TErpView*>(QWebEngineView::forPage(opener)))
        view->ShowWindowNotice(QStringLiteral("已阻止打开新窗口：此地址不允许在客户端中打开。如需打开，请联系系统管理员。"));
}

bool TFrmBrowser::Chromium1LinkClicked(TErpPage* page, const QUrl& target)
{
    // A click leaves by the link under the pointer (or chosen with a key); redirects, form posts
    // and a script's navigations (a sign-in through another host) stay in the client.
    if (QUrl(FLastLinkUrl) != target || !LeavesForDesktopBrowser(target, FRules))
        return false;
    SendToDesktopBrowser(page, target);
    return true;
}

void TFrmBrowser::SendToDesktopBrowser(TErpPage* page, const QUrl& url)
{
    const QString address = url.toString(QUrl::RemoveUserInfo);
    LogEvent(TEventLevel::Info, QStringLiteral("sent to the desktop's browser: %1").arg(address));
    OpenInDesktopBrowser(url, page, [page, address](const QString& reason) {
        LogEvent(TEventLevel::Warning, QStringLiteral("the desktop's browser did not open %1: %2").arg(address, reason));
        if (auto* view = qobject_cast<TErpView*>(QWebEngineView::forPage(page)))
            view->ShowWindowNotice(QStringLiteral("无法在浏览器中打开此网址：这台电脑没有设置默认浏览器。请联系系统管理员。"));
    });
}

void TFrmBrowser::Chromium1GetDownloadHandler(QWebEngineDownloadRequest* download)
{
    FDownloads->Save(download);
}

#include "browser_form.moc"
