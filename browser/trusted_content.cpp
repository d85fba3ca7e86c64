/*
 * Blocks each request the engine makes unless its address is on the site's origin, a trusted
 * origin, or is a page load expected through ExpectDocument. interceptRequest names the request's
 * kind and asks Admit, which remembers expected documents with a deadline 30 seconds after
 * ExpectDocument was called. Expectations are not used up by a load, so they only lapse.
 * ExpectDocument must be called before the load reaches the interceptor.
 */
#include "trusted_content.h"

#include <QDateTime>
#include <algorithm>

#include "event_log.h"
#include "window_rules.h"

namespace {
constexpr qint64 kExpectedMs = 30000;
} // namespace

QString ContentKind(QWebEngineUrlRequestInfo::ResourceType type, const QByteArray& method)
{
    using T = QWebEngineUrlRequestInfo;
    switch (type) {
    case T::ResourceTypeMainFrame:
    case T::ResourceTypeNavigationPreloadMainFrame:
        // A POST to the main frame is a "form", never a "page", so an expected document cannot be
        // posted to.
        return method == "POST" ? QStringLiteral("form") : QStringLiteral("page");
    case T::ResourceTypeSubFrame:
    case T::ResourceTypeNavigationPreloadSubFrame:
        return method == "POST" ? QStringLiteral("form") : QStringLiteral("frame");
    case T::ResourceTypeStylesheet:
        return QStringLiteral("style");
    case T::ResourceTypeScript:
        return QStringLiteral("script");
    case T::ResourceTypeImage:
    case T::ResourceTypeFavicon:
        return QStringLiteral("image");
    case T::ResourceTypeFontResource:
        return QStringLiteral("font");
    case T::ResourceTypeMedia:
        return QStringLiteral("media");
    case T::ResourceTypeXhr:
        return QStringLiteral("fetch");
    case T::ResourceTypeWebSocket:
        return QStringLiteral("websocket");
    case T::ResourceTypeWorker:
    case T::ResourceTypeSharedWorker:
    case T::ResourceTypeServiceWorker:
        return QStringLiteral("worker");
    case T::ResourceTypeObject:
    case T::ResourceTypePluginResource:
        return QStringLiteral("plugin");
    case T::ResourceTypePing:
    case T::ResourceTypeCspReport:
        return QStringLiteral("report");
    default:
        return QStringLiteral("other");
    }
}

TTrustedContent::TTrustedContent(const QUrl& site, const QStringList& trusted, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), FSite(site), FTrusted(trusted)
{
}

bool TTrustedContent::Admit(const QUrl& url, const QString& kind, bool redirect)
{
    if (IsTrustedOrigin(url, FSite, FTrusted))
        return true;
    if (kind == QLatin1String("page")) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Drops lapsed expectations before matching. For example, ExpectDocument at 1000 ms keeps
        // its entry until 31000: a load at 20000 passes, while one at 31001 finds the entry gone
        // and is refused.
        FExpected.removeIf([now](const QPair<QUrl, qint64>& expected) { return expected.second < now; });
        const bool expected = std::any_of(FExpected.begin(), FExpected.end(), [&](const QPair<QUrl, qint64>& document) {
            // A redirected page load passes while any expectation is unexpired, whatever its
            // address. Otherwise the address must match an expected one exactly.
            return redirect || document.first.matches(url, QUrl::None);
        });
        if (expected)
            return true;
    }
    const QString origin = OriginText(url);
    if (!FJournaled.contains(origin + u' ' + kind)) {
        FJournaled.insert(origin + u' ' + kind);
        LogEvent(TEventLevel::Warning, TEvent::ContentRefused,
                 QStringLiteral("refused content from %1 (%2; not the site and not in TrustedOrigins)").arg(origin, kind));
    }
    return false;
}

void TTrustedContent::ExpectDocument(const QUrl& url)
{
    if (!IsTrustedOrigin(url, FSite, FTrusted))
        FExpected.append({url, QDateTime::currentMSecsSinceEpoch() + kExpectedMs});
}

void TTrustedContent::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    // Qt 6 asks on the pages' thread, before the page's own interceptor.
    const bool redirect = info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeRedirect;
    if (!Admit(info.requestUrl(), ContentKind(info.resourceType(), info.requestMethod()), redirect))
        info.block(true);
}
