#include "browser_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "document_link.h"
#include "download_form.h"
#include "erp_page.h"
#include "fonts.h"
#include "popup_window.h"
#include "prompts.h"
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
    const QByteArray staging = QFile::encodeName(path + QStringLiteral(".download"));
    const bool existed = ::access(staging.constData(), F_OK) == 0;
    const int handle = ::open(staging.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (handle < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(handle);
    if (!existed)
        ::unlink(staging.constData());
    if (QFileInfo(path).isDir())
        return QString::fromLocal8Bit(std::strerror(EISDIR));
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

    // Off the record: nothing of the site is kept on disk between runs.
    FProfile = new QWebEngineProfile(this);
    auto* watcher = new TResourceLoadWatcher(this);
    connect(watcher, &TResourceLoadWatcher::ResourceLoad, this, &TFrmBrowser::Chromium1BeforeResourceLoad,
            Qt::QueuedConnection);
    FProfile->setUrlRequestInterceptor(watcher);
    connect(FProfile, &QWebEngineProfile::downloadRequested, this, &TFrmBrowser::Chromium1GetDownloadHandler);

    Chromium1 = new QWebEngineView(Panel1);
    FPage = NewPage(Chromium1);
    Chromium1->setPage(FPage);
    TErpPage::ApplyViewPolicy(Chromium1);
    Chromium1->hide();
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->addWidget(Chromium1);
    connect(FPage, &QWebEnginePage::loadFinished, this, &TFrmBrowser::Chromium1LoadEnd);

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
    // Pages must go before the profile they belong to.
    for (const auto& popup : FPopups)
        delete popup;
    delete Chromium1;
}

TErpPage* TFrmBrowser::NewPage(QObject* parent)
{
    auto* page = new TErpPage(FProfile, [this](TErpPage* opener) { return Chromium1BeforePopup(opener); }, parent);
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

void TFrmBrowser::Chromium1StatusMessage(const QString& linkUrl)
{
    FLastLinkUrl = linkUrl;
}

bool TFrmBrowser::IsDocumentLink() const
{
    return ::IsDocumentLink(FLastLinkUrl);
}

QWebEnginePage* TFrmBrowser::Chromium1BeforePopup(TErpPage*)
{
    // The last link pointed at decides, not the popup's own address.
    if (!IsDocumentLink())
        return nullptr;
    auto* popup = new TPopupWindow(FProfile, [this](TErpPage* opener) { return Chromium1BeforePopup(opener); },
                                   QSize(1024, 625));
    FPopups.removeAll(nullptr);
    FPopups.append(popup);
    connect(popup->Page(), &QWebEnginePage::linkHovered, this, &TFrmBrowser::Chromium1StatusMessage);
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
