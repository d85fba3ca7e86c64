#include "site_profile.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QCoreApplication>
#include <QTimer>
#include <utility>
#include <vector>

#include "languages.h"

namespace {
const QString kLockName = QStringLiteral("run.lock");
constexpr int kLetGoMs = 5000;

// The engine writes a few last files of a profile (network state, preferences) from its own
// threads while it shuts down, after the profile object is gone. The run's folder is removed
// once more after the engine has stopped: a routine of the application's end registered before
// the engine's own, which runs after it.
std::vector<QString>& FoldersToRemoveAtEnd()
{
    static std::vector<QString> folders;
    return folders;
}

void RemoveFoldersAtEnd()
{
    for (const QString& folder : FoldersToRemoveAtEnd())
        QDir(folder).removeRecursively();
}

// Removes the folders of runs that ended without removing their own: their lock is stale.
void RemoveLeftoverRuns(const QDir& runs)
{
    for (const QString& name : runs.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir run(runs.filePath(name));
        QLockFile lock(run.filePath(kLockName));
        if (lock.tryLock(0)) {
            lock.unlock();
            run.removeRecursively();
        }
    }
}
} // namespace

void HardenEngine(bool jit)
{
    static bool done = false;
    if (std::exchange(done, true) || jit)
        return;
    const char flagsName[] = "QTWEBENGINE_CHROMIUM_FLAGS";
    QByteArray flags = qgetenv(flagsName);
    // WebAssembly goes with the compilers; said outright, V8 does not warn on every start that it turned it off.
    qputenv(flagsName, flags.append(flags.isEmpty() ? "" : " ").append("--js-flags=\"--jitless --no-expose-wasm\""));
}

TSiteProfile::TSiteProfile(const QString& folder, QWebEngineUrlRequestInterceptor* content, const TEngineHardening& engine,
                           const QLocale& locale)
{
    const QString cacheFolder = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) : folder;
    const QDir runs(QDir(cacheFolder).filePath(QStringLiteral("runs")));
    RemoveLeftoverRuns(runs);
    FRunFolder = runs.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QDir().mkpath(FRunFolder);
    QFile::setPermissions(FRunFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FRunLock = std::make_unique<QLockFile>(QDir(FRunFolder).filePath(kLockName));
    FRunLock->setStaleLockTime(0);
    FRunLock->tryLock(0);

    static const bool removalRegistered = (qAddPostRoutine(RemoveFoldersAtEnd), true);
    Q_UNUSED(removalRegistered);
    // A named profile keeps a disk cache; everything else it would keep goes to the run's folder.
    FProfile = std::make_unique<QWebEngineProfile>(QStringLiteral("site"));
    FProfile->setPersistentStoragePath(FRunFolder);
    FProfile->setCachePath(QDir(cacheFolder).filePath(QStringLiteral("http")));
    FProfile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    FProfile->setHttpCacheMaximumSize(int(kCacheBytes));
    FProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    FProfile->setUrlRequestInterceptor(content);
    // PDFs go to the client's own window; the engine's viewer and plugins are code no page needs.
    FProfile->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    FProfile->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    FProfile->settings()->setAttribute(QWebEngineSettings::WebGLEnabled, engine.WebGL);
    if (const QString languages = AcceptLanguageFor(locale); !languages.isEmpty())
        FProfile->setHttpAcceptLanguage(languages);
}

TSiteProfile::~TSiteProfile()
{
    FProfile.reset();
    FRunLock.reset();
    QDir(FRunFolder).removeRecursively();
    FoldersToRemoveAtEnd().push_back(FRunFolder);
    // A profile that goes while the engine runs on (a new session's replaces it) may still get
    // those last files: once more when the engine has let go of it.
    if (QCoreApplication::instance())
        QTimer::singleShot(kLetGoMs, QCoreApplication::instance(), [folder = FRunFolder] { QDir(folder).removeRecursively(); });
}
