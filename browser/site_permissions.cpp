/*
 * Turns features into settings words and back, compares origins, and decides a page's request.
 * DecideRequest refuses Other and foreign origins first, then grants from the administrator's
 * list, refuses when asking is off, reuses the user's answer in this session, and otherwise asks.
 */
#include "site_permissions.h"

namespace {
// One table serves both lookups, so a name and its feature always round-trip.
const QList<std::pair<TSiteFeature, QString>>& Names()
{
    static const QList<std::pair<TSiteFeature, QString>> names{
        {TSiteFeature::Notifications, QStringLiteral("notifications")}, {TSiteFeature::Camera, QStringLiteral("camera")},
        {TSiteFeature::Microphone, QStringLiteral("microphone")},       {TSiteFeature::Clipboard, QStringLiteral("clipboard")},
        {TSiteFeature::Fullscreen, QStringLiteral("fullscreen")}};
    return names;
}

int DefaultPort(const QUrl& url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : url.scheme() == QLatin1String("http") ? 80 : -1);
}
} // namespace

QString SiteFeatureName(TSiteFeature feature)
{
    for (const auto& [known, name] : Names())
        if (known == feature)
            return name;
    return QStringLiteral("other");
}

TSiteFeature SiteFeatureNamed(const QString& name)
{
    for (const auto& [feature, known] : Names())
        if (known == name)
            return feature;
    return TSiteFeature::Other;
}

bool SameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           DefaultPort(a) == DefaultPort(b);
}

TRequestAnswer DecideRequest(const TSitePermissions& permissions, TSiteFeature feature, const QUrl& origin, const QUrl& site,
                             const QHash<TSiteFeature, bool>& answered)
{
    if (feature == TSiteFeature::Other)
        return {TRequestAnswer::Refuse, QStringLiteral("never offered by the client")};
    // Checked before the administrator's list, so a foreign frame is refused even for an allowed
    // feature.
    if (!SameOrigin(origin, site))
        return {TRequestAnswer::Refuse, QStringLiteral("not the ERP site")};
    if (permissions.Allowed.contains(feature))
        return {TRequestAnswer::Grant, QStringLiteral("in SitePermissions")};
    if (!permissions.AskOthers)
        return {TRequestAnswer::Refuse, QStringLiteral("SitePermissions is none")};
    // Reached only when AskOthers is on, so "none" overrides answers the user gave earlier.
    if (const auto answer = answered.find(feature); answer != answered.end())
        return answer.value() ? TRequestAnswer{TRequestAnswer::Grant, QStringLiteral("not in SitePermissions, allowed by the user")}
                              : TRequestAnswer{TRequestAnswer::Refuse, QStringLiteral("not in SitePermissions, refused by the user")};
    return {TRequestAnswer::Ask, {}};
}
