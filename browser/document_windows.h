#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

#include "trusted_content.h"
#include "window_rules.h"

class QWebEngineDownloadRequest;
class QWebEngineNewWindowRequest;
class TPdfWindows;
class TErpPage;
class TPopupWindow;
class TPrinting;
class TPrompts;

// The windows clicks on the site open beside the main one, and the links that leave the client:
// where each leads is the rules' decision (window_rules.h); this acts on it. A document window,
// a window judged by what arrives in it, the desktop's browser, or a refusal told in the journal
// and over the page that asked. It keeps the document windows until a new session closes them.
class TDocumentWindows : public QObject {
    Q_OBJECT
public:
    // `makePage` makes a window's page like the main one's; PDFs written into a window go to
    // `pdfWindows`; the windows print by `printing`.
    TDocumentWindows(const TClickRules& rules, std::function<TErpPage*(QObject* owner)> makePage, TPrompts* prompts,
                     TPrinting* printing, TPdfWindows* pdfWindows, QObject* parent);
    ~TDocumentWindows() override;

    const TClickRules& Rules() const { return FRules; }
    // What the engine may load, by the same rules' site and trusted origins: the profile's and
    // the pages' judge, which lets a document clicked on another site through.
    TTrustedContent* Content() const { return FContent; }
    // A page asked for a window; `lastLink` is the link last pointed at.
    void Open(TErpPage* opener, QWebEngineNewWindowRequest& request, const QString& lastLink);
    // Whether a clicked link went elsewhere (the desktop's browser) or nowhere (another site's,
    // with OtherSites=in-client), so that the page does not follow it.
    bool LinkClicked(TErpPage* page, const QUrl& target, const QString& lastLink);
    // Whether `download` is what a document window became (read in the profile's handler): the
    // window, which then has nothing to show, closes.
    bool ClaimedBy(QWebEngineDownloadRequest* download);
    // The document windows the user sees, oldest first.
    QList<TPopupWindow*> Shown() const;
    // Closes every document window.
    void CloseAll();

private:
    // A page arrived in a judged window: whether it shows; else it went elsewhere or was refused.
    bool ActOnArrival(TErpPage* opener, const QUrl& arrived);
    void Refuse(TErpPage* opener, const QUrl& url, const QString& reason);
    void SendToDesktopBrowser(TErpPage* page, const QUrl& url);

    TClickRules FRules;
    std::function<TErpPage*(QObject*)> FMakePage;
    TPrompts* FPrompts;
    TPrinting* FPrinting;
    TPdfWindows* FPdfWindows;
    TTrustedContent* FContent;
    QList<QPointer<TPopupWindow>> FPopups;
};
