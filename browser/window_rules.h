#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Where a click to another site than the ERP's leads.
enum class TOtherSites {
    InClient,        // a link is followed in the window; a window is refused
    DesktopBrowser,  // the desktop's default browser opens it; the ERP window keeps its page
};

// The rules a click is judged by, all from the administrator's settings.
struct TClickRules {
    QUrl Site;                                           // the ERP site's root
    QStringList DocumentLinkPatterns;                    // links that may open a window
    QStringList DocumentWindowPatterns;                  // windows a click may open on the site itself
    TOtherSites OtherSites = TOtherSites::DesktopBrowser;
    QStringList TrustedOrigins;                          // other origins the site relies on, "scheme://host[:port]"
};

// What the engine tells when a page asks for a new window.
struct TWindowAsk {
    QUrl Requested;                                      // the window's own address
    QString LastLink;                                    // the link last pointed at, in any window
    bool ByClick = false;                                // the user's click or key opened it
    QUrl Opener;                                         // the address of the page that asked for it
};

// Judged: a window a click opens empty, or on a blob: or data: address the site's page made,
// says what it is only when something arrives in it. It is taken in hidden and judged then.
enum class TWindowVerdict { DocumentWindow, DesktopBrowser, Refused, Judged };

struct TWindowDecision {
    TWindowVerdict Verdict = TWindowVerdict::Refused;
    // Why a click's window was refused, for the journal; empty when nobody clicked.
    QString Reason;
};

// Where a new window leads. The link last pointed at being a document lets it open, whatever
// its address; otherwise only a click opens one: a window on the site whose address holds one
// of the document-window patterns, or another site's in the desktop's browser if the
// administrator wants that.
TWindowDecision DecideWindow(const TWindowAsk& ask, const TClickRules& rules);

// The reason a judged window that nothing arrived in is refused with.
inline const QString kStayedEmpty = QStringLiteral("opened by a click; stayed empty");

// Where a judged window leads once a page has arrived in it at `committed` (a PDF or another
// download never arrives: it is shown or saved instead).
TWindowDecision DecideArrival(const QUrl& committed, const TClickRules& rules);

// Whether the client may load `url`: an address on the network (http, https, ws, wss) only from
// the site's origin or one of `trusted` ("scheme://host[:port]", a WebSocket's counting as its
// http or https peer's); blob: by the origin that made it; data:, about: and the engine's own
// addresses always.
bool IsTrustedOrigin(const QUrl& url, const QUrl& site, const QStringList& trusted);
// The origin of a network address as the journal names it, "scheme://host[:port]": never its
// path or query, which may hold customer data.
QString OriginText(const QUrl& url);

// Whether a link the user clicked leaves for the desktop's browser instead of being followed.
bool LeavesForDesktopBrowser(const QUrl& target, const TClickRules& rules);

// Whether `url` is on the site's own origin (scheme, host and port); a blob: address counts by
// the origin it was made on.
bool IsOnSite(const QUrl& url, const QUrl& site);
