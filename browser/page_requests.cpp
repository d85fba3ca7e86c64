#include "page_requests.h"

#include <QShortcut>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "event_log.h"
#include "prompts.h"

namespace {
// The user's words for what the site asks to use.
QString Asked(const QList<TSiteFeature>& features)
{
    QStringList words;
    for (const TSiteFeature feature : features) {
        switch (feature) {
        case TSiteFeature::Notifications:
            words.append(QStringLiteral("显示通知"));
            break;
        case TSiteFeature::Camera:
            words.append(QStringLiteral("使用摄像头"));
            break;
        case TSiteFeature::Microphone:
            words.append(words.isEmpty() ? QStringLiteral("使用麦克风") : QStringLiteral("麦克风"));
            break;
        case TSiteFeature::Fullscreen:
            words.append(QStringLiteral("全屏显示"));
            break;
        case TSiteFeature::Clipboard:
            words.append(QStringLiteral("读取剪贴板"));
            break;
        case TSiteFeature::Other:
            break;
        }
    }
    return QStringLiteral("QuorvelERP 网站请求%1。").arg(words.join(QStringLiteral("和")));
}

// The engine's requests: Qt 6.8 asks through QWebEnginePermission, the clipboard's reading
// included; Qt 6.4 through a page's feature requests, and decides the clipboard from settings.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
using TEngineFeature = QWebEnginePermission::PermissionType;
constexpr bool EngineAsksClipboard = true;
#else
using TEngineFeature = QWebEnginePage::Feature;
constexpr bool EngineAsksClipboard = false;
#endif

// The features a request of the engine's is for, and their name for the journal.
QList<TSiteFeature> FeaturesOf(TEngineFeature feature, QString* what)
{
    using enum TEngineFeature;
    switch (feature) {
    case Notifications:
        *what = QStringLiteral("notifications");
        return {TSiteFeature::Notifications};
    case MediaVideoCapture:
        *what = QStringLiteral("camera");
        return {TSiteFeature::Camera};
    case MediaAudioCapture:
        *what = QStringLiteral("microphone");
        return {TSiteFeature::Microphone};
    case MediaAudioVideoCapture:
        *what = QStringLiteral("camera and microphone");
        return {TSiteFeature::Camera, TSiteFeature::Microphone};
    case Geolocation:
        *what = QStringLiteral("location");
        break;
    case MouseLock:
        *what = QStringLiteral("mouse lock");
        break;
    case DesktopVideoCapture:
    case DesktopAudioVideoCapture:
        *what = QStringLiteral("screen capture");
        break;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    case ClipboardReadWrite:
        *what = QStringLiteral("clipboard");
        return {TSiteFeature::Clipboard};
    case LocalFontsAccess:
        *what = QStringLiteral("local fonts");
        break;
    case Unsupported:
        *what = QStringLiteral("unsupported");
        break;
#endif
    }
    return {TSiteFeature::Other};
}
} // namespace

TPageRequests::TPageRequests(const TSitePermissions& permissions, const QUrl& site, TPrompts* prompts, QObject* parent)
    : QObject(parent), FPermissions(permissions), FSite(site), FPrompts(prompts)
{
}

void TPageRequests::Watch(QWebEnginePage* page)
{
    // Writing to the clipboard on a click is always allowed, as in browsers. Reading is asked like
    // any other feature where the engine asks (pasting by script stays off, which would grant it
    // unasked); where it does not, the engine answers it from these settings alone.
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste,
                                   !EngineAsksClipboard && FPermissions.Allowed.contains(TSiteFeature::Clipboard));
    // Full screen refused unasked, the engine's refusal settles the page's request; an answer
    // given later cannot refuse it (a refused request never settles), so that leaves at once.
    page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled,
                                   FPermissions.AskOthers || FPermissions.Allowed.contains(TSiteFeature::Fullscreen));
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Every request reaches the client, which answers it for this session: the engine keeps no
    // answer of its own, in memory or on disk.
    page->profile()->setPersistentPermissionsPolicy(QWebEngineProfile::PersistentPermissionsPolicy::AskEveryTime);
    connect(page, &QWebEnginePage::permissionRequested, this, [this, page](QWebEnginePermission permission) {
        QString what;
        const QList<TSiteFeature> features = FeaturesOf(permission.permissionType(), &what);
        Resolve(page, features, what, permission.origin(), [permission](bool granted) {
            // A permission whose page has gone is no longer valid; answering it does nothing.
            if (granted)
                permission.grant();
            else
                permission.deny();
        });
    });
#else
    connect(page, &QWebEnginePage::featurePermissionRequested, this, [this, page](const QUrl& origin, QWebEnginePage::Feature feature) {
        QString what;
        const QList<TSiteFeature> features = FeaturesOf(feature, &what);
        Resolve(page, features, what, origin, [page = QPointer(page), origin, feature](bool granted) {
            if (page)
                page->setFeaturePermission(origin, feature,
                                           granted ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
        });
    });
#endif
    connect(page, &QWebEnginePage::fullScreenRequested, this,
            [this, page](QWebEngineFullScreenRequest request) { FullScreen(page, std::move(request)); });
}

void TPageRequests::Resolve(QWebEnginePage* page, const QList<TSiteFeature>& features, const QString& what, const QUrl& origin,
                            std::function<void(bool)> done)
{
    const QString from = origin.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    bool ask = false;
    QString granted;
    for (const TSiteFeature feature : features) {
        const TRequestAnswer answer = DecideRequest(FPermissions, feature, origin, FSite, FAnswered);
        if (answer.Kind == TRequestAnswer::Refuse) {
            LogEvent(TEventLevel::Info, TEvent::Permission, QStringLiteral("permission refused: %1 for %2 (%3)").arg(what, from, answer.Reason));
            return done(false);
        }
        ask = ask || answer.Kind == TRequestAnswer::Ask;
        granted = answer.Reason;
    }
    if (!ask) {
        LogEvent(TEventLevel::Info, TEvent::Permission, QStringLiteral("permission granted: %1 for %2 (%3)").arg(what, from, granted));
        return done(true);
    }
    FQuestions.append({page, features, what, origin, std::move(done)});
    // Asked after the engine's call has returned: the question waits for the user.
    QTimer::singleShot(0, this, &TPageRequests::AskNext);
}

void TPageRequests::AskNext()
{
    if (FAsking || FQuestions.isEmpty())
        return;
    const TQuestion question = FQuestions.takeFirst();
    // A request asked again while the first question waited is decided by its answer.
    bool answered = true;
    for (const TSiteFeature feature : question.Features)
        answered = answered && FAnswered.contains(feature);
    if (question.Page && !answered) {
        FAsking = true;
        QWebEngineView* view = QWebEngineView::forPage(question.Page);
        // Closing the question refuses.
        const bool allowed =
            !FPrompts->AskChoice(view ? view->window() : nullptr, Asked(question.Features), QStringLiteral("拒绝"), QStringLiteral("允许"));
        FAsking = false;
        for (const TSiteFeature feature : question.Features)
            FAnswered.insert(feature, allowed);
    }
    if (question.Page)
        Resolve(question.Page, question.Features, question.What, question.Origin, question.Done);
    else
        question.Done(false);
    AskNext();
}

void TPageRequests::FullScreen(QWebEnginePage* page, QWebEngineFullScreenRequest request)
{
    QWebEngineView* view = QWebEngineView::forPage(page);
    QWidget* window = view ? view->window() : nullptr;
    if (!request.toggleOn()) {
        // Leaving is never refused.
        request.accept();
        delete FLeaveFullScreen;
        if (window && window->isFullScreen())
            window->setWindowState(FStateBeforeFullScreen);
        return;
    }
    Resolve(page, {TSiteFeature::Fullscreen}, QStringLiteral("fullscreen"), request.origin(),
            [this, request, page = QPointer(page), window = QPointer(window)](bool granted) mutable {
                if (!page || !window)
                    return request.reject();
                request.accept();
                if (!granted)
                    return page->triggerAction(QWebEnginePage::ExitFullScreen);
                FStateBeforeFullScreen = window->windowState() & ~Qt::WindowFullScreen;
                window->setWindowState(window->windowState() | Qt::WindowFullScreen);
                // Esc leaves, as in browsers; the page is told through its fullscreenchange.
                delete FLeaveFullScreen;
                FLeaveFullScreen = new QShortcut(QKeySequence(Qt::Key_Escape), window);
                connect(FLeaveFullScreen, &QShortcut::activated, page, [page] { page->triggerAction(QWebEnginePage::ExitFullScreen); });
            });
}
