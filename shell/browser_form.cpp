#include "browser_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QPrinter>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWebEngineLoadingInfo>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "document_link.h"
#include "download_form.h"
#include "erp_page.h"
#include "fonts.h"
#include "notice_panel.h"
#include "popup_window.h"
#include "prompts.h"
#include "site_failure.h"
#include "stream_download_handler.h"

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

// The suggested name without any folder part the site may have put in it.
QString PlainFileName(const QString& suggested)
{
    QString name = suggested;
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    return name == QLatin1String("..") || name == QLatin1String(".") ? QString() : name;
}

// Whether the file can be written where the user chose: the engine writes "<path>.download"
// beside it first. Returns the system's reason when it cannot.
QString CannotCreateReason(const QString& path)
{
    if (QFileInfo(path).isDir()) {
        QFile folder(path);
        folder.open(QIODevice::WriteOnly | QIODevice::Append);  // fails, and says why
        return folder.errorString();
    }
    QFile staging(path + QStringLiteral(".download"));
    const bool existed = staging.exists();
    if (!staging.open(QIODevice::WriteOnly | QIODevice::Append))
        return staging.errorString();
    staging.close();
    if (!existed)
        staging.remove();
    return {};
}

} // namespace

TFrmBrowser::TFrmBrowser(const TBrowserSetup& setup)
    : FSetup(setup)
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

    // The engine's default profile is off the record: nothing of the site is kept on disk
    // between runs.
    FProfile = QWebEngineProfile::defaultProfile();
    connect(FProfile, &QWebEngineProfile::downloadRequested, this, &TFrmBrowser::Chromium1GetDownloadHandler);

    Chromium1 = new QWebEngineView(Panel1);
    FPage = NewPage(Chromium1);
    auto* watcher = new TResourceLoadWatcher(this);
    connect(watcher, &TResourceLoadWatcher::ResourceLoad, this, &TFrmBrowser::Chromium1BeforeResourceLoad,
            Qt::QueuedConnection);
    FPage->setUrlRequestInterceptor(watcher);
    Chromium1->setPage(FPage);
    TErpPage::ApplyViewPolicy(Chromium1);
    Chromium1->hide();
    Notice = new TNoticePanel(Panel1);
    // The view and the notice share the panel's one cell; the notice lies on top when shown.
    auto* panelLayout = new QGridLayout(Panel1);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->addWidget(Chromium1, 0, 0);
    panelLayout->addWidget(Notice, 0, 0);
    connect(FPage, &QWebEnginePage::loadFinished, this, &TFrmBrowser::Chromium1LoadEnd);
    connect(FPage, &QWebEnginePage::loadingChanged, this, &TFrmBrowser::Chromium1LoadingChanged);
    connect(FPage, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status) { Chromium1RenderProcessTerminated(status); });
    connect(Notice, &TNoticePanel::RetryClicked, this, [this] {
        FCrashes.clear();
        Notice->Show(QStringLiteral("正在重新加载…"));
        Chromium1->reload();
    });
    FRetryTimer.setSingleShot(true);
    connect(&FRetryTimer, &QTimer::timeout, this, &TFrmBrowser::Retry);
    FClock.start();

    // Printing: the site's window.print() and Ctrl+P.
    connect(Chromium1, &QWebEngineView::printRequested, this, &TFrmBrowser::PrintPage);
    const auto printEnded = [this](bool printed) {
        delete FPrinter;
        FPrinter = nullptr;
        if (!printed)
            FSetup.Prompts->ShowMessage(this, QStringLiteral("打印失败。"));
    };
    connect(Chromium1, &QWebEngineView::printFinished, this, printEnded);
    connect(Chromium1, &QWebEngineView::pdfPrintingFinished, this, [printEnded](const QString&, bool printed) { printEnded(printed); });
    new QShortcut(QKeySequence::Print, this, this, &TFrmBrowser::PrintPage);

    // Zoom for this run only: Ctrl + plus / minus / 0, and Ctrl + wheel over the page.
    new QShortcut(QKeySequence::ZoomIn, this, this, [this] { Zoom(1); });
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), this, this, [this] { Zoom(1); });
    new QShortcut(QKeySequence::ZoomOut, this, this, [this] { Zoom(-1); });
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this, this, [this] { Zoom(0); });
    // The view's input widget comes and goes with its renderer: watch whichever is current.
    Chromium1->installEventFilter(this);

    IdHTTP1 = new TSignInClient(this);
    connect(IdHTTP1, &TSignInClient::Ended, this, [this](bool accepted, const QString& detail) {
        // The site opens whichever way the sign-in ended.
        emit SiteOpening(accepted, detail);
        Chromium1->load(QUrl(EntryUrl(FSetup.SiteUrl, FSessionNumber)));
    });

    move(416, 150);
    resize(1024, 625);

    FMacAddress = QString::fromStdString(FSetup.MacSource ? FSetup.MacSource() : std::string());
}

TFrmBrowser::~TFrmBrowser()
{
    // Pages go before the engine's profile, which lives until the application ends.
    for (const auto& popup : FPopups)
        delete popup;
    delete Chromium1;
}

TErpPage* TFrmBrowser::NewPage(QObject* parent)
{
    auto* page = new TErpPage(FProfile, [this] { return Chromium1BeforePopup(); }, parent);
    connect(page, &QWebEnginePage::linkHovered, this, &TFrmBrowser::Chromium1StatusMessage);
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
    FSessionNumber = MakeSessionNumber(FSetup.Session);
    IdHTTP1->Get(QUrl(SignInUrl(FSetup.SiteUrl, FMacAddress, FSessionNumber)), FSetup.SignInLimit);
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

void TFrmBrowser::Chromium1LoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !info.isErrorPage()) {
        // A page came in by other means (the site's own script, say): no older retry may replace it.
        FRetryTimer.stop();
        FRetries = 0;
        Notice->hide();
        return;
    }
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return;
    const QString reason = SiteFailureReason(info.errorDomain(), info.errorCode(), info.isErrorPage());
    if (reason.isEmpty())
        return;
    // The same URL again, so the session number stays and no second sign-in happens.
    FRetryUrl = info.url();
    FRetryReason = reason;
    const auto pause = RetryPause(FRetries + 1);
    Notice->Show(QStringLiteral("无法连接到服务器，正在重试…\n%1\n已重试 %2 次，%3 秒后再试")
                     .arg(reason)
                     .arg(FRetries)
                     .arg(pause.count()));
    FRetryTimer.start(pause);
}

void TFrmBrowser::Retry()
{
    ++FRetries;
    Notice->Show(QStringLiteral("无法连接到服务器，正在重试…\n%1\n第 %2 次重试").arg(FRetryReason).arg(FRetries));
    Chromium1->load(FRetryUrl);
}

void TFrmBrowser::Chromium1RenderProcessTerminated(int status)
{
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    constexpr qint64 kLoopWindowMs = 60000;
    constexpr int kLoopCrashes = 3;
    const qint64 now = FClock.elapsed();
    FCrashes.append(now);
    while (!FCrashes.isEmpty() && now - FCrashes.first() > kLoopWindowMs)
        FCrashes.removeFirst();
    if (FCrashes.size() >= kLoopCrashes) {
        // Reloading a page that keeps crashing would only spin: wait for the user.
        Notice->Show(QStringLiteral("页面多次意外停止，已暂停自动重新加载。"), true);
        return;
    }
    Notice->Show(QStringLiteral("页面意外停止，正在重新加载…"));
    QTimer::singleShot(1000, this, [this] { Chromium1->reload(); });
}

void TFrmBrowser::PrintPage()
{
    if (FPrinter)
        return;  // one print at a time
    auto* printer = new QPrinter(QPrinter::HighResolution);
    if (!FSetup.Prompts->AskPrinter(this, printer)) {
        delete printer;
        return;
    }
    FPrinter = printer;
    // "Print to file" as PDF: the engine writes the PDF itself, with real text, not page images.
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
        Chromium1->printToPdf(printer->outputFileName(), printer->pageLayout(), printer->pageRanges());
    else
        Chromium1->print(FPrinter);
}

void TFrmBrowser::Zoom(int direction)
{
    Chromium1->setZoomFactor(direction == 0 ? 1.0 : NextZoomFactor(Chromium1->zoomFactor(), direction));
}

bool TFrmBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
        if (QWidget* input = Chromium1->focusProxy())
            input->installEventFilter(this);
    } else if (event->type() == QEvent::Wheel && watched == Chromium1->focusProxy()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            if (const int delta = wheel->angleDelta().y())
                Zoom(delta > 0 ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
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
    return ::IsDocumentLink(FLastLinkUrl);
}

QWebEnginePage* TFrmBrowser::Chromium1BeforePopup()
{
    // The last link pointed at decides, not the popup's own address.
    if (!IsDocumentLink())
        return nullptr;
    // Its page is made like the main one: same profile, same link reports, same popup rule.
    auto* popup = new TPopupWindow([this](QObject* owner) { return NewPage(owner); }, QSize(1024, 625));
    FPopups.removeAll(nullptr);
    FPopups.append(popup);
    popup->show();
    return popup->Page();
}

void TFrmBrowser::Chromium1GetDownloadHandler(QWebEngineDownloadRequest* download)
{
    if (auto* popup = TPopupWindow::OfPage(download->page()))
        popup->CloseIfBlank();

    const QString path = FSetup.Prompts->AskSaveFileName(this, PlainFileName(download->suggestedFileName()));
    if (path.isEmpty()) {
        download->cancel();
        return;
    }
    if (const QString reason = CannotCreateReason(path); !reason.isEmpty()) {
        download->cancel();
        FSetup.Prompts->ShowMessage(this, QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
        return;
    }

    const QFileInfo target(path);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    download->accept();

    auto* sink = new TCefStreamDownloadHandler(download);
    connect(sink, &TCefStreamDownloadHandler::DataReceived, this, [this] { FSetup.FrmDownLoad->ShowOver(this); });
    connect(sink, &TCefStreamDownloadHandler::Completed, this, [this] {
        FSetup.FrmDownLoad->hide();
        FSetup.Prompts->ShowMessage(this, QStringLiteral("文件下载完成"));
    });
    connect(sink, &TCefStreamDownloadHandler::Failed, this, [this, name = target.fileName()](const QString& reason) {
        FSetup.FrmDownLoad->hide();
        FSetup.Prompts->ShowMessage(this, QStringLiteral("文件“%1”下载失败：%2。").arg(name, reason));
    });
}

#include "browser_form.moc"
