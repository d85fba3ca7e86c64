#pragma once

#include <QWebEnginePage>
#include <functional>

class QAuthenticator;
class TPrompts;
class TSiteTrust;

// A page of the ERP site, in the main window or in a document popup. Asking for a new
// window goes to the owner's popup decision; every page reports its links to the owner.
class TErpPage : public QWebEnginePage {
    Q_OBJECT
public:
    using TPopupRequest = std::function<QWebEnginePage*()>;

    // `prompts` asks the user for the files the site's upload fields take; `trust` decides on
    // certificates the engine does not know.
    TErpPage(QWebEngineProfile* profile, TPrompts* prompts, TSiteTrust* trust, TPopupRequest onPopup, QObject* parent);

Q_SIGNALS:
    // The engine was told not to go on with a certificate, for the reason given.
    void CertificateRefused(const QString& problem);

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;
    // The site's dialogs, titled "提示", never with the page's address (it carries the session number).
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue, QString* result) override;

private:
    // The window the page is shown in, to own its dialogs.
    QWidget* Window() const;
    // Asks for a user name and password; the authenticator stays empty (cancelled) otherwise.
    void AskCredentials(const QString& host, QAuthenticator* authenticator);

    TPrompts* FPrompts;
    TSiteTrust* FTrust;
    TPopupRequest FOnPopup;
};
