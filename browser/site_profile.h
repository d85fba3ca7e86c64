#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;

// The browser profile of the site. Only the site's cacheable files (scripts, styles, images
// the site marks as such) are kept between runs, in the HTTP disk cache, so that a slow link
// pays for them once. Cookies live in memory; local storage, IndexedDB, service workers and
// visited links go to a private folder made for this run and removed at its end. Folders that
// a crashed run left behind are removed at the next start. Its pages run hardened: no plugins,
// no PDF viewer of the engine's own, WebGL only when asked for, and every request passes
// `content` first.
class TSiteProfile {
public:
    // `cacheFolder`: the user's cache folder for the client (~/.cache/quorvel-erp).
    TSiteProfile(const QString& cacheFolder, QWebEngineUrlRequestInterceptor* content, bool webgl);
    ~TSiteProfile();

    QWebEngineProfile* Profile() const { return FProfile.get(); }
    QString RunFolder() const { return FRunFolder; }

    static constexpr qint64 kCacheBytes = qint64(256) << 20;

private:
    QString FRunFolder;
    std::unique_ptr<QLockFile> FRunLock;                 // tells a live run's folder from a crashed one's
    std::unique_ptr<QWebEngineProfile> FProfile;
};
