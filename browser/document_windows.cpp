/*
 * Carries out the window rules' decisions for new-window requests and link clicks: it opens a
 * popup, hands the address to the desktop browser, or refuses with a log entry and a notice over
 * the page. Popups are kept as QPointers in FPopups, so a window closed elsewhere reads as null.
 * Addresses from other sites are announced to FContent before they load, so that the content judge
 * lets the document through. Downloads are matched back to their popup through ClaimedBy.
 */
#include "document_windows.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>

#include "desktop_browser.h"
#include "document_link.h"
#include "event_log.h"
#include "erp_page.h"
#include "pdf_windows.h"
#include "popup_window.h"
#include "trusted_content.h"

#include <QWebEngineSettings>

namespace {
// Says over the page, for a few seconds, why a click opened nothing.
void TellOver(TErpPage* page, const QString& text)
{
    // forPage finds the view that shows the page; if that view is not a TErpView, no notice is
    // shown.
    if (auto* view = qobject_cast<TErpView*>(QWebEngineView::forPage(page)))
        view->ShowWindowNotice(text);
}
} // namespace

TDocumentWindows::TDocumentWindows(const TClickRules& rules, std::function<TErpPage*(QObject* owner)> makePage, TPrompts* prompts,
                                   TPrinting* printing, TPdfWindows* pdfWindows, QObject* parent)
    : QObject(parent), FRules(rules), FMakePage(std::move(makePage)), FPrompts(prompts), FPrinting(printing), FPdfWindows(pdfWindows),
      FContent(new TTrustedContent(rules.Site, rules.TrustedOrigins, this))
{
}

TDocumentWindows::~TDocumentWindows()
{
    // The tracked popups are deleted together with this object.
    CloseAll();
}

void TDocumentWindows::Open(TErpPage* opener, QWebEngineNewWindowRequest& request, const QString& lastLink)
{
    const QUrl url = request.requestedUrl();
    // The decision weighs the address, the link last pointed at, whether a user gesture opened the
    // window, and the opener's address.
    const TWindowDecision decision = DecideWindow({url, lastLink, request.isUserInitiated(), opener->url()}, FRules);
    switch (decision.Verdict) {
    case TWindowVerdict::DocumentWindow:
    case TWindowVerdict::Judged: {
        // Its page is made like the main one: same profile, same link reports, same rules.
        auto* popup = new TPopupWindow(FMakePage, FPrompts, FPrinting, QSize(1024, 625));
        // Drops pointers to popups that were already destroyed, so the list does not grow across a
        // long session.
        FPopups.removeAll(nullptr);
        FPopups.append(popup);
        if (decision.Verdict == TWindowVerdict::Judged) {
            const QPointer<TErpPage> asker(opener);
            // A judged window decides on its first arrival: ActOnArrival says whether it shows. A
            // PDF written into it goes to the PDF windows, and a window that stays empty is
            // refused as about:blank. The opener is held by QPointer because it may be gone by
            // then.
            popup->Judge([this, asker](const QUrl& arrived) { return ActOnArrival(asker, arrived); },
                         [this](const QByteArray& pdf, const QString& name) { FPdfWindows->OpenWritten(pdf, name); },
                         [this, asker] { Refuse(asker, QUrl(QStringLiteral("about:blank")), kStayedEmpty); });
        }
        // A document on another site is saved, never run: a page arriving instead gets no scripts.
        if (!IsTrustedOrigin(url, FRules.Site, FRules.TrustedOrigins)) {
            // Scripts are turned off before the request loads, so even the first page in the
            // window runs none.
            popup->Page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
            FContent->ExpectDocument(url);
        }
        // Only after the popup is set up does the engine load the request into it.
        request.openIn(popup->Page());
        return;
    }
    case TWindowVerdict::DesktopBrowser:
        SendToDesktopBrowser(opener, url);
        return;
    case TWindowVerdict::Refused:
        // A window the page opened by itself is refused without a word; a click is answered.
        if (!decision.Reason.isEmpty())
            Refuse(opener, url, decision.Reason);
        return;
    }
}

bool TDocumentWindows::ActOnArrival(TErpPage* opener, const QUrl& arrived)
{
    const TWindowDecision decision = DecideArrival(arrived, FRules);
    if (decision.Verdict == TWindowVerdict::DesktopBrowser)
        SendToDesktopBrowser(opener, arrived);
    else if (decision.Verdict == TWindowVerdict::Refused)
        Refuse(opener, arrived, decision.Reason);
    // Only a DocumentWindow verdict lets the judged window show; the other verdicts have already
    // been acted on above.
    return decision.Verdict == TWindowVerdict::DocumentWindow;
}

void TDocumentWindows::Refuse(TErpPage* opener, const QUrl& url, const QString& reason)
{
    // The message drops user info; the URL field also drops the query.
    LogEvent(TEventLevel::Warning, TEvent::WindowRefused, QStringLiteral("window refused: %1 (%2)").arg(url.toString(QUrl::RemoveUserInfo), reason),
             {{"QUORVEL_URL", url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)}, {"QUORVEL_KIND", QStringLiteral("window")}});
    TellOver(opener, QStringLiteral("已阻止打开新窗口：此地址不允许在客户端中打开。如需打开，请联系系统管理员。"));
}

bool TDocumentWindows::LinkClicked(TErpPage* page, const QUrl& target, const QString& lastLink)
{
    // A click leaves by the link under the pointer (or chosen with a key); redirects, form posts
    // and a script's navigations are judged by the content they would show.
    if (QUrl(lastLink) != target)
        return false;
    // A document is saved from wherever it is, as a document window's is.
    if (IsDocumentLink(lastLink, FRules.DocumentLinkPatterns)) {
        FContent->ExpectDocument(target);
        // Returns false so the page still follows the link, and the engine turns it into a
        // download that the content judge now expects.
        return false;
    }
    if (LeavesForDesktopBrowser(target, FRules)) {
        SendToDesktopBrowser(page, target);
        return true;
    }
    if (IsTrustedOrigin(target, FRules.Site, FRules.TrustedOrigins))
        return false;
    LogEvent(TEventLevel::Warning, TEvent::WindowRefused, QStringLiteral("link refused: %1 (another site, not in TrustedOrigins, and OtherSites is in-client)")
                                       .arg(OriginText(target)));
    TellOver(page, QStringLiteral("已阻止打开此链接：它不属于本系统的网站。如需打开，请联系系统管理员。"));
    // True keeps the page where it is.
    return true;
}

void TDocumentWindows::SendToDesktopBrowser(TErpPage* page, const QUrl& url)
{
    const QString address = url.toString(QUrl::RemoveUserInfo);
    LogEvent(TEventLevel::Info, TEvent::DesktopBrowser, QStringLiteral("sent to the desktop's browser: %1").arg(address), {{"QUORVEL_URL", address}});
    // The page is the failure callback's context, so a notice is skipped once the page is gone.
    OpenInDesktopBrowser(url, page, [page, address](const QString& reason) {
        LogEvent(TEventLevel::Warning, TEvent::DesktopBrowser, QStringLiteral("the desktop's browser did not open %1: %2").arg(address, reason),
                 {{"QUORVEL_URL", address}});
        TellOver(page, QStringLiteral("无法在浏览器中打开此网址：这台电脑没有设置默认浏览器。请联系系统管理员。"));
    });
}

bool TDocumentWindows::ClaimedBy(QWebEngineDownloadRequest* download)
{
    // OfPage gives null for a page that belongs to no popup, such as the main page, and the result
    // is then false.
    auto* popup = TPopupWindow::OfPage(download->page());
    if (popup)
        popup->CloseIfBlank();
    return popup;
}

QList<TPopupWindow*> TDocumentWindows::Shown() const
{
    QList<TPopupWindow*> shown;
    for (const auto& popup : FPopups)
        if (popup && popup->isVisible())
            shown.append(popup);
    return shown;
}

void TDocumentWindows::CloseAll()
{
    // A null QPointer deletes nothing, so windows already closed are skipped without harm.
    for (const auto& popup : FPopups)
        delete popup;
    FPopups.clear();
}
