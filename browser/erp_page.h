#pragma once

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>
#include <QWebEnginePage>
#include <functional>

class QAuthenticator;
class TPrompts;
class TSiteTrust;
class TTrustedContent;

// A page of the ERP site, in the main window or in a document popup. Its owner decides where
// new windows and clicked links lead; every page reports its links to the owner.
class TErpPage : public QWebEnginePage {
    Q_OBJECT
public:
    // Whether the owner took a clicked link elsewhere, so that the page does not follow it.
    using TLinkClicked = std::function<bool(TErpPage* page, const QUrl& target)>;

    // `prompts` asks the user for the files the site's upload fields take; `trust` decides on
    // certificates the engine does not know; `content` on the addresses the page may go to.
    TErpPage(QWebEngineProfile* profile, TPrompts* prompts, TSiteTrust* trust, TTrustedContent* content, TLinkClicked onLink,
             QObject* parent);

    // How a page answered the question whether it may close.
    enum class TCloseAnswer {
        Agreed,                                          // nothing unsaved, or the user chose to leave
        Stayed,                                          // the user kept the page and what was typed
        Stopped,                                         // its handler ran on until the engine stopped it
        Silent,                                          // no answer within the limit: a renderer hung
    };
    // Runs the page's beforeunload through the engine: a page with unsaved changes asks the user
    // its question. `answered` gets the answer once (not while the question waits for the user).
    void AskToClose(std::function<void(TCloseAnswer)> answered);
    // Whether one of the page's own dialogs (alert, confirm, prompt, the leave question) waits
    // for the user: its renderer waits with it.
    bool ShowingDialog() const { return FDialogsOpen > 0; }

Q_SIGNALS:
    // The engine was told not to go on with a certificate, for the reason given.
    void CertificateRefused(const QString& problem);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;
    // The site's dialogs, titled "提示", never with the page's address (it carries the session number).
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue, QString* result) override;
    // A frame that asked to print hands its document over here; it is printed by the page's view.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override;

private:
    // The window the page is shown in, to own its dialogs.
    QWidget* Window() const;
    // Asks for a user name and password; the authenticator stays empty (cancelled) otherwise.
    void AskCredentials(const QString& host, QAuthenticator* authenticator);

    void CloseAnswered(TCloseAnswer answer);
    // Counts a dialog of the page's open while the result lives.
    auto DialogOpen()
    {
        ++FDialogsOpen;
        return qScopeGuard([this] { --FDialogsOpen; });
    }

    TPrompts* FPrompts;
    TSiteTrust* FTrust;
    TTrustedContent* FContent;
    TLinkClicked FOnLink;
    QString FFramePrintToken;                            // marks the frame print script's lines
    std::function<void(TCloseAnswer)> FCloseAnswered;    // set while a close is asked
    QTimer FCloseLimit;
    QElapsedTimer FCloseAsked;
    bool FLeaveQuestionOpen = false;
    bool FLeaveQuestionShown = false;
    int FDialogsOpen = 0;
};
