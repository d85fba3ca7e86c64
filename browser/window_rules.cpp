#include "window_rules.h"

#include <algorithm>

#include "address_patterns.h"
#include "document_link.h"

namespace {
// The address whose origin counts: a blob: address's own is the page's that made it.
QUrl OriginOf(const QUrl& url)
{
    return url.scheme() == QLatin1String("blob") ? QUrl(url.path()) : url;
}

// An address a window has before anything arrives in it, or one the page made itself.
bool MadeInPage(const QUrl& url)
{
    return url.isEmpty() || url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("blob") ||
           url.scheme() == QLatin1String("data");
}

int PortOf(const QUrl& url)
{
    const bool secure = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("wss");
    return url.port(secure ? 443 : 80);
}

// The http or https scheme an address's origin is judged by: a WebSocket's is its peer's.
QString WebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("ws") ? QStringLiteral("http") : scheme == QLatin1String("wss") ? QStringLiteral("https") : scheme;
}

bool SameOrigin(const QUrl& a, const QUrl& b)
{
    return !a.host().isEmpty() && WebScheme(a) == WebScheme(b) && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           PortOf(a) == PortOf(b);
}
} // namespace

bool IsOnSite(const QUrl& url, const QUrl& site)
{
    const QUrl a = OriginOf(url);
    return a.scheme() == site.scheme() && SameOrigin(a, site);
}

bool IsTrustedOrigin(const QUrl& url, const QUrl& site, const QStringList& trusted)
{
    const QUrl a = OriginOf(url);
    const QString scheme = WebScheme(a);
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return url.scheme() != QLatin1String("blob");    // a blob: made on no network origin is nobody's
    if (SameOrigin(a, site))
        return true;
    return std::any_of(trusted.begin(), trusted.end(), [&](const QString& origin) { return SameOrigin(a, QUrl(origin)); });
}

QString OriginText(const QUrl& url)
{
    const QUrl a = OriginOf(url);
    return a.port() < 0 ? QStringLiteral("%1://%2").arg(a.scheme(), a.host())
                        : QStringLiteral("%1://%2:%3").arg(a.scheme(), a.host()).arg(a.port());
}

TWindowDecision DecideWindow(const TWindowAsk& ask, const TClickRules& rules)
{
    if (IsDocumentLink(ask.LastLink, rules.DocumentLinkPatterns))
        return {TWindowVerdict::DocumentWindow, {}};
    if (!ask.ByClick)
        return {};
    // A blob: counts by the origin that made it, an empty window or a data: address by its opener.
    if (MadeInPage(ask.Requested) && IsOnSite(ask.Requested.scheme() == QLatin1String("blob") ? ask.Requested : ask.Opener, rules.Site))
        return {TWindowVerdict::Judged, {}};
    return DecideArrival(ask.Requested, rules);
}

TWindowDecision DecideArrival(const QUrl& committed, const TClickRules& rules)
{
    const TWindowAsk ask{committed, {}, true, {}};
    if (!IsOnSite(ask.Requested, rules.Site)) {
        if (LeavesForDesktopBrowser(ask.Requested, rules))
            return {TWindowVerdict::DesktopBrowser, {}};
        return {TWindowVerdict::Refused, rules.OtherSites == TOtherSites::InClient
                                             ? QStringLiteral("opened by a click; another site, and OtherSites is in-client")
                                             : QStringLiteral("opened by a click; not a web address")};
    }
    if (!rules.DocumentWindowPatterns.isEmpty() && MatchesAnyPattern(ask.Requested.toString(), rules.DocumentWindowPatterns))
        return {TWindowVerdict::DocumentWindow, {}};
    return {TWindowVerdict::Refused, QStringLiteral("opened by a click; not a document link and not in DocumentWindowPatterns")};
}

bool LeavesForDesktopBrowser(const QUrl& target, const TClickRules& rules)
{
    const bool web = target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https");
    return rules.OtherSites == TOtherSites::DesktopBrowser && web && !IsTrustedOrigin(target, rules.Site, rules.TrustedOrigins);
}
