#pragma once

#include <QLocale>
#include <QLockFile>
#include <QString>
#include <memory>

class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;

// What the administrator may undo of the engine's hardening.
struct TEngineHardening {
    bool JavaScriptJit = false;                          // the compilers to machine code, for the whole process
    bool WebGL = false;
};

// The engine's JavaScript without its compilers to machine code (and so without WebAssembly)
// unless `jit`. Takes effect when called before the engine's first object (Qt 6.8 starts the
// engine with the first view, 6.4 with the first profile); later calls do nothing, so the first
// setting holds for the run.
void HardenEngine(bool jit);

// The browser profile of the site. Only the site's cacheable files (scripts, styles, images
// the site marks as such) are kept between runs, in the HTTP disk cache, so that a slow link
// pays for them once. Cookies live in memory; local storage, IndexedDB, service workers and
// visited links go to a private folder made for this run and removed at its end. Folders that
// a crashed run left behind are removed at the next start. Its pages run hardened: no plugins,
// no PDF viewer of the engine's own, WebGL only when asked for, and every request passes
// `content` first. The site is asked for pages in `locale`'s languages.
class TSiteProfile {
public:
    // `cacheFolder`: the client's cache folder; empty for the user's (~/.cache/quorvel-erp).
    TSiteProfile(const QString& cacheFolder, QWebEngineUrlRequestInterceptor* content, const TEngineHardening& engine,
                 const QLocale& locale);
    ~TSiteProfile();

    QWebEngineProfile* Profile() const { return FProfile.get(); }
    QString RunFolder() const { return FRunFolder; }

    static constexpr qint64 kCacheBytes = qint64(256) << 20;

private:
    QString FRunFolder;
    std::unique_ptr<QLockFile> FRunLock;                 // tells a live run's folder from a crashed one's
    std::unique_ptr<QWebEngineProfile> FProfile;
};
