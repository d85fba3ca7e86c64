#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// What a page may ask the web platform for, beyond showing itself.
enum class TSiteFeature { Notifications, Camera, Microphone, Clipboard, Fullscreen, Other };

// The administrator's answer to the ERP site's requests: the features it may use without asking;
// the others are asked once per session, or refused unasked when AskOthers is off ("none").
struct TSitePermissions {
    QList<TSiteFeature> Allowed{TSiteFeature::Notifications, TSiteFeature::Fullscreen};
    bool AskOthers = true;
};

// "notifications", "camera", "microphone", "clipboard", "fullscreen" (the settings' words).
QString SiteFeatureName(TSiteFeature feature);
// The feature of a settings word; Other for a word that names none.
TSiteFeature SiteFeatureNamed(const QString& name);

// What becomes of one request.
struct TRequestAnswer {
    enum TKind { Grant, Refuse, Ask } Kind = Refuse;
    QString Reason;                                      // for the journal
};

// The one decision on a page's request for `feature`, from `origin`, in the session whose user
// has answered `answered` (per feature) so far: the ERP site's own origin only; screen capture,
// mouse lock and what the client does not offer (Other) never; then the administrator's list,
// the user's answer of this session, or the question.
TRequestAnswer DecideRequest(const TSitePermissions& permissions, TSiteFeature feature, const QUrl& origin, const QUrl& site,
                             const QHash<TSiteFeature, bool>& answered);

// Whether `a` and `b` are one origin: scheme, host and port (the scheme's own when none is given).
bool SameOrigin(const QUrl& a, const QUrl& b);
