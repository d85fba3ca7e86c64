#include "window_rules.h"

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
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}
} // namespace

bool IsOnSite(const QUrl& url, const QUrl& site)
{
    const QUrl a = OriginOf(url);
    return !a.host().isEmpty() && a.scheme() == site.scheme() && a.host().compare(site.host(), Qt::CaseInsensitive) == 0 &&
           PortOf(a) == PortOf(site);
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
    return rules.OtherSites == TOtherSites::DesktopBrowser && web && !IsOnSite(target, rules.Site);
}
