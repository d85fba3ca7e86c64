#include "scanner_keys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMetaMethod>
#include <QWindow>
#include <algorithm>
#include <private/qguiapplication_p.h>
#include <qpa/qplatforminputcontextfactory_p.h>
#include <qpa/qplatforminputcontextplugin_p.h>
#include <qpa/qplatformintegration.h>
#include <qpa/qwindowsysteminterface.h>

#include "event_log.h"
#include "scanners.h"

// A key as the platform gave it.
struct TScannerKeys::TKey {
    QEvent::Type Type = QEvent::KeyPress;
    int Key = 0;
    Qt::KeyboardModifiers Modifiers;
    quint32 ScanCode = 0;
    quint32 VirtualKey = 0;
    quint32 NativeModifiers = 0;
    QString Text;
    bool AutoRepeat = false;
    ushort Count = 1;
    ulong Time = 0;                                      // the display server's milliseconds
    quint32 Judged = 0;                                  // the time the burst rule judges it by (TKeyClock)
    bool ByArrival = false;                              // Judged is when it reached the client
    QPointer<QWindow> Window;                            // the window that had the keyboard
    TKeyRole Role = TKeyRole::Other;                     // as it was held
};

namespace {

// The modules the session asked for, as they were while the application was made.
QStringList gSessionModules;

QStringList RequestedModules()
{
    // Qt 6.8 reads a list (QT_IM_MODULES) before the single name.
    const QStringList modules = qEnvironmentVariable("QT_IM_MODULES").split(u';', Qt::SkipEmptyParts);
    if (!modules.isEmpty())
        return modules;
    const QString module = qEnvironmentVariable("QT_IM_MODULE");
    return module.isEmpty() ? QStringList() : QStringList{module};
}

bool WaylandSession()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return platform.startsWith(QStringLiteral("wayland"));
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland");
}

// Whether the client can stand in front of the session's input method; the one rule for the
// application's start and for what --check-config says.
bool CanStandInFront(const QStringList& modules)
{
    if (modules.isEmpty())
        return !WaylandSession();                        // X11 with Qt's compose module
    return modules.first() != QStringLiteral("wayland");
}

// The platform's module is found by its name among the plugins; this one is built in.
class TScannerKeysPlugin : public QPlatformInputContextPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformInputContextFactoryInterface_iid FILE "scanner_keys.json")

public:
    QPlatformInputContext* create(const QString& key, const QStringList&) override
    {
        if (key.compare(QLatin1String(TScannerKeys::kModule), Qt::CaseInsensitive) != 0)
            return nullptr;
        QPlatformInputContext* inner = nullptr;
        const QStringList modules = gSessionModules.isEmpty() ? QStringList{QStringLiteral("compose")} : gSessionModules;
        for (const QString& module : modules)
            if (module != QLatin1String(TScannerKeys::kModule) && (inner = QPlatformInputContextFactory::create(module)))
                break;
        return new TScannerKeys(inner);
    }
};

} // namespace

Q_IMPORT_PLUGIN(TScannerKeysPlugin)

TScannerKeys::TFront::TFront()
    : FModule(qgetenv("QT_IM_MODULE")), FModules(qgetenv("QT_IM_MODULES")), FHadModule(qEnvironmentVariableIsSet("QT_IM_MODULE")),
      FHadModules(qEnvironmentVariableIsSet("QT_IM_MODULES"))
{
    gSessionModules = RequestedModules();
    if (!CanStandInFront(gSessionModules))
        return;
    qputenv("QT_IM_MODULE", kModule);
    qunsetenv("QT_IM_MODULES");
}

TScannerKeys::TFront::~TFront()
{
    const auto restore = [](const char* name, bool had, const QByteArray& value) {
        if (had)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    restore("QT_IM_MODULE", FHadModule, FModule);
    restore("QT_IM_MODULES", FHadModules, FModules);
}

QString TScannerKeys::SessionProblem()
{
    if (CanStandInFront(RequestedModules()))
        return {};
    return QStringLiteral("on this Wayland session the input method runs in the compositor (QT_IM_MODULE names no module for the "
                          "client), and no program sees the keys before it: set QT_IM_MODULE=fcitx (or ibus) for the client, "
                          "or use a serial scanner");
}

TScannerKeys* TScannerKeys::Installed()
{
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? qobject_cast<TScannerKeys*>(integration->inputContext()) : nullptr;
}

TScannerKeys::TScannerKeys(QPlatformInputContext* inner) : FInner(inner)
{
    if (FInner) {
        FInner->setParent(this);
        // Qt's compose module is told the keyboard's map by its name.
        setObjectName(FInner->objectName());
    }
    FPause.setSingleShot(true);
    connect(&FPause, &QTimer::timeout, this, &TScannerKeys::OnPause);
    FSettle.setSingleShot(true);
    connect(&FSettle, &QTimer::timeout, this, &TScannerKeys::TypeWhenSettled);
    FArrivals.start();
}

TScannerKeys::~TScannerKeys() = default;

void TScannerKeys::Serve(std::chrono::milliseconds gap, const TKeyChord& prefix, TScanTarget* target)
{
    FPause.stop();
    FSettle.stop();
    FHeld.clear();
    FUntyped.clear();
    FBehindScan.clear();
    FTarget = target;
    FBurst.reset();
    FPrefix = QKeyCombination(Qt::Key_unknown);
    if (!target)
        return;
    FBurst.emplace(gap);
    FPrefix = prefix.Combination();
}

bool TScannerKeys::filterEvent(const QEvent* event)
{
    if (!FBurst || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return FInner && FInner->filterEvent(event);
    const auto* e = static_cast<const QKeyEvent*>(event);
    const TKey key{e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(), e->nativeModifiers(), e->text(),
                   e->isAutoRepeat(), ushort(e->count()), e->timestamp(), FClock.Judge(quint32(e->timestamp()), FArrivals.elapsed()),
                   FClock.ByArrival(), QGuiApplication::focusWindow()};
    if (!FUntyped.isEmpty()) {                           // behind a scan that waits
        FBehindScan.append(key);
        return true;
    }
    if (Take(key))
        return true;
    FUsualWay.start();
    return FInner && FInner->filterEvent(event);
}

TKeyStroke TScannerKeys::StrokeOf(const TKey& key) const
{
    TKeyStroke stroke{key.Judged, quint8(key.ScanCode), TKeyRole::Other, key.Type == QEvent::KeyPress, key.ByArrival};
    const bool commanding = key.Modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key.AutoRepeat)                                  // a key held down: a person's
        return stroke;
    switch (key.Key) {
    case Qt::Key_Shift:
        stroke.Role = TKeyRole::Shift;
        return stroke;
    case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_AltGr: case Qt::Key_Meta: case Qt::Key_Super_L: case Qt::Key_Super_R:
    case Qt::Key_Hyper_L: case Qt::Key_Hyper_R: case Qt::Key_CapsLock: case Qt::Key_NumLock:
        stroke.Role = TKeyRole::Modifier;
        return stroke;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        stroke.Role = commanding ? TKeyRole::Other : TKeyRole::End;
        return stroke;
    default:
        break;
    }
    const bool printable = !key.Text.isEmpty() && key.Text[0].unicode() >= 0x20 && key.Text[0].unicode() != 0x7f;
    if (printable && !commanding)
        stroke.Role = TKeyRole::Text;
    return stroke;
}

bool TScannerKeys::IsPrefix(const TKey& key) const
{
    return key.Type == QEvent::KeyPress && TKeyChord::Is(FPrefix, key.Key, key.Modifiers);
}

bool TScannerKeys::Take(const TKey& key)
{
    TKeyStroke stroke = StrokeOf(key);
    if (!FBurst->Holding() && stroke.Press) {
        const bool field = FTarget->FieldHasFocus();
        if (field && IsPrefix(key)) {
            FBurst->StartScan(stroke.Code);
            FPause.start(kPrefixPause);
            return true;
        }
        if (!field)
            stroke.Role = TKeyRole::Other;               // keys for anything but the site's field go their way
    }
    while (true) {
        const TScannerBurst::TVerdict verdict = FBurst->Take(stroke);
        if (Conclude(verdict)) {
            if (!FUntyped.isEmpty()) {                   // a scan that waits: the key waits behind it
                FBehindScan.append(key);
                return true;
            }
            continue;                                    // else it is taken again now
        }
        switch (verdict) {
        case TScannerBurst::TVerdict::Pass:
            return false;
        case TScannerBurst::TVerdict::Hold:
            FHeld.append(key);
            FHeld.last().Role = stroke.Role;
            FPause.start(FBurst->Prefixed() ? kPrefixPause : FBurst->Allowance() + kLateness);
            return true;
        case TScannerBurst::TVerdict::End:
            Deliver(&key);
            return true;
        default:                                         // Swallow
            return true;
        }
    }
}

bool TScannerKeys::Conclude(TScannerBurst::TVerdict verdict)
{
    if (verdict == TScannerBurst::TVerdict::Release)
        Release();
    else if (verdict == TScannerBurst::TVerdict::Deliver)
        Deliver(nullptr);
    else
        return false;
    return true;
}

void TScannerKeys::OnPause()
{
    if (FInPause || !FBurst)
        return;
    // Keys that came while this process was busy are read first: they may continue the burst.
    FInPause = true;
    QCoreApplication::processEvents();
    FInPause = false;
    if (FBurst && !FPause.isActive())                    // else a later key is held now
        Conclude(FBurst->Pause());
}

void TScannerKeys::GiveBack(const TKey& key)
{
    FUsualWay.start();
    QKeyEvent event(key.Type, key.Key, key.Modifiers, key.ScanCode, key.VirtualKey, key.NativeModifiers, key.Text, key.AutoRepeat, key.Count);
    event.setTimestamp(key.Time);
    if ((FInner && FInner->filterEvent(&event)) || !key.Window)
        return;
    // Queued as the platform queues the keys it gives on: behind those before it.
    QWindowSystemInterface::handleExtendedKeyEvent(key.Window, key.Time, key.Type, key.Key, key.Modifiers, key.ScanCode, key.VirtualKey,
                                                   key.NativeModifiers, key.Text, key.AutoRepeat, key.Count);
}

void TScannerKeys::Release()
{
    FPause.stop();
    for (const TKey& key : std::exchange(FHeld, {}))
        GiveBack(key);
}

void TScannerKeys::Deliver(const TKey* end)
{
    FPause.stop();
    QList<TTypedKey> keys;
    const auto typed = [](const TKey& key) {
        return TTypedKey{key.Key, key.Modifiers & Qt::ShiftModifier, key.Text, key.ScanCode, key.VirtualKey, key.NativeModifiers};
    };
    for (const TKey& key : std::exchange(FHeld, {}))
        if (key.Type == QEvent::KeyPress && key.Role == TKeyRole::Text)
            keys.append(typed(key));
    if (end)
        keys.append(typed(*end));
    if (keys.isEmpty())                                  // a prefix and nothing after it
        return;
    FUntyped = keys;
    FWaiting.start();
    TypeWhenSettled();
}

bool TScannerKeys::InnerAsking() const
{
    if (!FInner)
        return false;
    // fcitx's and IBus's modules follow each key's call with a watcher of their own, theirs until
    // the answer has been acted on (the key given on, or its text committed).
    const QList<QObject*> objects = FInner->findChildren<QObject*>();
    return std::any_of(objects.cbegin(), objects.cend(), [](const QObject* object) { return object->inherits("QDBusPendingCallWatcher"); });
}

void TScannerKeys::TypeWhenSettled()
{
    // Not before the input method has answered the keys that went its way, and had time to
    // answer the last one: typed sooner, the scan could come before them. What it gives back
    // after an answer goes on its way as the platform's keys do: the same time again for it.
    const bool asking = InnerAsking();
    if (asking)
        FAnswered.start();
    const auto quiet = [](const QElapsedTimer& since) { return !since.isValid() || since.elapsed() >= kSettle.count(); };
    const bool settled = !asking && quiet(FUsualWay) && quiet(FAnswered);
    if (!settled && FWaiting.elapsed() < kMostWait.count()) {
        FSettle.start(kAnswerPoll);
        return;
    }
    if (!settled)
        LogEvent(TEventLevel::Warning, TEvent::Scanner, QStringLiteral("scanner: the input method did not answer for %1 s: a code typed before the keys it "
                                                      "still holds, which follow it")
                                           .arg(kMostWait.count() / 1000));
    const QList<TTypedKey> keys = std::exchange(FUntyped, {});
    // The field may have lost the focus while the keys came (the page moved it): they then go
    // nowhere rather than to whatever has it now.
    if (FTarget && FTarget->FieldHasFocus()) {
        FTarget->Type(keys);
        NoteEvent(TEvent::Scanner, {{"QUORVEL_RESULT", QStringLiteral("typed")}});
    } else
        LogEvent(TEventLevel::Warning, TEvent::Scanner, QStringLiteral("scanner: a code of %1 keys dropped: the site's field lost the focus while it came")
                                           .arg(keys.size()));
    // The keys that came meanwhile, as if they came now (their own times decide), until one of
    // them ends another scan that waits in turn.
    while (FBurst && FUntyped.isEmpty() && !FBehindScan.isEmpty()) {
        const TKey key = FBehindScan.takeFirst();
        if (!Take(key))
            GiveBack(key);
    }
}

// The rest is the session's module's.

bool TScannerKeys::hasCapability(Capability capability) const
{
    return FInner ? FInner->hasCapability(capability) : QPlatformInputContext::hasCapability(capability);
}

void TScannerKeys::reset()
{
    if (FInner)
        FInner->reset();
}

void TScannerKeys::commit()
{
    if (FInner)
        FInner->commit();
}

void TScannerKeys::update(Qt::InputMethodQueries queries)
{
    if (FInner)
        FInner->update(queries);
}

void TScannerKeys::invokeAction(QInputMethod::Action action, int cursorPosition)
{
    if (FInner)
        FInner->invokeAction(action, cursorPosition);
}

QRectF TScannerKeys::keyboardRect() const
{
    return FInner ? FInner->keyboardRect() : QRectF();
}

bool TScannerKeys::isAnimating() const
{
    return FInner && FInner->isAnimating();
}

void TScannerKeys::showInputPanel()
{
    if (FInner)
        FInner->showInputPanel();
}

void TScannerKeys::hideInputPanel()
{
    if (FInner)
        FInner->hideInputPanel();
}

bool TScannerKeys::isInputPanelVisible() const
{
    return FInner && FInner->isInputPanelVisible();
}

QLocale TScannerKeys::locale() const
{
    return FInner ? FInner->locale() : QPlatformInputContext::locale();
}

Qt::LayoutDirection TScannerKeys::inputDirection() const
{
    return FInner ? FInner->inputDirection() : QPlatformInputContext::inputDirection();
}

void TScannerKeys::setFocusObject(QObject* object)
{
    if (FInner)
        FInner->setFocusObject(object);
}

void TScannerKeys::setXkbContext(xkb_context* context)
{
    if (!FInner)
        return;
    const int method = FInner->metaObject()->indexOfMethod("setXkbContext(xkb_context*)");
    if (method >= 0)
        FInner->metaObject()->method(method).invoke(FInner, Qt::DirectConnection, Q_ARG(xkb_context*, context));
}

#include "scanner_keys.moc"
