#include "erp_page.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QFileInfo>
#include <QUuid>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "erp_view.h"
#include "event_log.h"
#include "frame_print.h"
#include "prompts.h"
#include "site_trust.h"
#include "trusted_content.h"

namespace {
constexpr int kCloseLimitMs = 10000;
// The engine stops an unload handler that runs longer than half a second and goes on as if the
// page agreed; a page without one agrees within a few milliseconds.
constexpr int kStoppedHandlerMs = 450;
const char kLeavingText[] = "Are you sure you want to leave this page? Changes that you made may not be saved.";
}

TErpPage::TErpPage(QWebEngineProfile* profile, TPrompts* prompts, TSiteTrust* trust, TTrustedContent* content, TLinkClicked onLink,
                   QObject* parent)
    : QWebEnginePage(profile, parent), FPrompts(prompts), FTrust(trust), FContent(content), FOnLink(std::move(onLink))
{
    // A file or link dropped on the window must not take the site away, with what was typed
    // into it: a drop reaches the page's own drop area and nothing else.
    settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // Only a click or a key may open a window, as browsers do: no window opened by a timer.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // A frame's print() prints that frame, not the page around it. The token is the page's own,
    // so that no other line is taken for the script's.
    FFramePrintToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A close asked for: the page agreed when the engine asks to close it; it did not answer when
    // the limit passes before its question shows (a script stuck in its handler, a hung renderer).
    connect(this, &QWebEnginePage::windowCloseRequested, this, [this] {
        const bool stopped = !FLeaveQuestionShown && FCloseAsked.isValid() && FCloseAsked.elapsed() >= kStoppedHandlerMs;
        CloseAnswered(stopped ? TCloseAnswer::Stopped : TCloseAnswer::Agreed);
    });
    FCloseLimit.setSingleShot(true);
    FCloseLimit.setInterval(kCloseLimitMs);
    connect(&FCloseLimit, &QTimer::timeout, this, [this] {
        if (!FLeaveQuestionOpen)
            CloseAnswered(TCloseAnswer::Silent);
    });
    scripts().insert(FramePrintScript(FFramePrintToken));
    connect(this, &QWebEnginePage::certificateError, this, [this](QWebEngineCertificateError error) {
        QString problem;
        if (FTrust && AcceptCertificate(error, *FTrust, &problem)) {
            error.acceptCertificate();
            return;
        }
        error.rejectCertificate();
        LogEvent(TEventLevel::Warning, TEvent::ServerCertificate, QStringLiteral("certificate of %1 refused: %2 (error %3)")
                                           .arg(error.url().host(), problem)
                                           .arg(int(error.type())));
        emit CertificateRefused(problem);
    });
    // A sign-in the site or a proxy asks for: once per answer of the user, never a storm.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [this](const QUrl& url, QAuthenticator* authenticator) { AskCredentials(url.host(), authenticator); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) { AskCredentials(proxyHost, authenticator); });
}

bool TErpPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // New windows are not made here (createWindow stays the engine's, which makes none): the
    // owner answers newWindowRequested, which tells the window's address and whether a click
    // opened it.
    if (type == NavigationTypeLinkClicked && isMainFrame && FOnLink && FOnLink(this, url))
        return false;
    // Another site's content is never shown: a page or frame sent there by a script, a form or
    // a redirect stays where it is.
    const QString kind = type == NavigationTypeFormSubmitted ? QStringLiteral("form") : isMainFrame ? QStringLiteral("page") : QStringLiteral("frame");
    if (FContent && !FContent->Admit(url, kind, type == NavigationTypeRedirect))
        return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void TErpPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                        const QString& sourceId)
{
    if (std::optional<TFrameDocument> document = ReadFramePrint(message, FFramePrintToken)) {
        if (auto* view = qobject_cast<TErpView*>(QWebEngineView::forPage(this)))
            view->PrintFrame(*document);
        return;
    }
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceId);
}

QWidget* TErpPage::Window() const
{
    QWebEngineView* view = QWebEngineView::forPage(this);
    return view ? view->window() : nullptr;
}

QStringList TErpPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList&)
{
    switch (mode) {
    case FileSelectOpen:
        return FPrompts->AskUploadPaths(Window(), TPrompts::TUpload::OneFile);
    case FileSelectOpenMultiple:
        return FPrompts->AskUploadPaths(Window(), TPrompts::TUpload::Files);
    case FileSelectUploadFolder:
        return FPrompts->AskUploadPaths(Window(), TPrompts::TUpload::Folder);
    case FileSelectSave:
        break;
    }
    // A page that saves through a file handle: the same choice as for a download.
    const QString path = FPrompts->AskSaveFileName(Window(), QFileInfo(oldFiles.value(0)).fileName());
    return path.isEmpty() ? QStringList() : QStringList{path};
}

void TErpPage::AskCredentials(const QString& host, QAuthenticator* authenticator)
{
    QString user = authenticator->user();
    QString password;
    if (!FPrompts->AskCredentials(Window(), host, authenticator->realm(), &user, &password)) {
        *authenticator = QAuthenticator();  // null: the engine shows the site's own answer
        return;
    }
    authenticator->setUser(user);
    authenticator->setPassword(password);
}

void TErpPage::javaScriptAlert(const QUrl&, const QString& msg)
{
    const auto open = DialogOpen();
    FPrompts->ShowAlert(Window(), msg);
}

bool TErpPage::javaScriptConfirm(const QUrl&, const QString& msg)
{
    const auto open = DialogOpen();
    // The engine asks before leaving a page with unsaved changes through here too, in words
    // of its own: ours are the same, in the staff's language.
    if (msg == QCoreApplication::translate("QWebEnginePage", kLeavingText)) {
        FLeaveQuestionOpen = true;
        FLeaveQuestionShown = true;
        const bool leave = FPrompts->AskConfirm(Window(), QStringLiteral("确定要离开此页吗？您所做的更改可能不会保存。"));
        FLeaveQuestionOpen = false;
        // Leaving goes on in the engine, which then asks to close the window.
        if (!leave && FCloseAnswered)
            QTimer::singleShot(0, this, [this] { CloseAnswered(TCloseAnswer::Stayed); });
        return leave;
    }
    return FPrompts->AskConfirm(Window(), msg);
}

void TErpPage::AskToClose(std::function<void(TCloseAnswer)> answered)
{
    FCloseAnswered = std::move(answered);
    FLeaveQuestionShown = false;
    FCloseAsked.start();
    FCloseLimit.start();
    triggerAction(QWebEnginePage::RequestClose);
}

void TErpPage::CloseAnswered(TCloseAnswer answer)
{
    FCloseLimit.stop();
    if (auto answered = std::exchange(FCloseAnswered, {}))
        answered(answer);
}

bool TErpPage::javaScriptPrompt(const QUrl&, const QString& msg, const QString& defaultValue, QString* result)
{
    const auto open = DialogOpen();
    return FPrompts->AskText(Window(), msg, defaultValue, result);
}
