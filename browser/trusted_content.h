#pragma once

#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

// Keeps everything but the operator's content out of the engine, which gets no security fixes:
// each request the profile makes (pages, frames, scripts, styles, images, fonts, media, fetch,
// WebSockets, workers, form posts, redirects) goes only to the site's origin or one the
// administrator trusts; any other fails as a blocked request. Each refused origin is journaled
// once for each kind of request, by its origin alone.
class TTrustedContent : public QWebEngineUrlRequestInterceptor {
public:
    // `trusted`: the origins besides the site's, as "scheme://host[:port]".
    TTrustedContent(const QUrl& site, const QStringList& trusted, QObject* parent = nullptr);

    // Whether `url` may be loaded as `kind` ("page", "frame", "script"...), `redirect` when a
    // page's load was sent on to it; journaled when not.
    bool Admit(const QUrl& url, const QString& kind, bool redirect = false);
    // A document the user clicked, which may be saved from wherever it is: for a few seconds a
    // page load of `url` is let through, and the redirects of page loads. Its bytes are saved,
    // not run; a window that shows a page instead shows it without scripts (its own setting).
    void ExpectDocument(const QUrl& url);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    QUrl FSite;
    QStringList FTrusted;
    QSet<QString> FJournaled;                            // "origin kind" refused and said so
    QList<QPair<QUrl, qint64>> FExpected;                // documents clicked, each until then (ms since the epoch)
};

// What a request is for, as the journal names it: "page", "frame", "script", "style", "image",
// "font", "media", "fetch", "websocket", "worker", "form"...
QString ContentKind(QWebEngineUrlRequestInfo::ResourceType type, const QByteArray& method);
