#include "accessibility.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QShortcut>
#include <QTimer>
#include <QWidget>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>

#include "page_reading.h"

namespace {

const char kRoleProperty[] = "quorvelAccessibleRole";
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
constexpr QAccessible::Role kNoticeRole = QAccessible::AlertMessage;
#else
constexpr QAccessible::Role kNoticeRole = QAccessible::Notification;
#endif
const QString kBus = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Set around the client before it starts: the administrator's word that an assistive technology
// that never says so (some embedded ones) is always there.
bool gAlwaysOnOutside = false;

// A widget of the client's read as the role it was given.
QAccessibleInterface* RoleFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->property(kRoleProperty).isValid())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Role(widget->property(kRoleProperty).toInt()));
}

// Keeps a notice's style sheet in the theme's colours.
class TNoticeStyle : public QObject {
public:
    TNoticeStyle(QWidget* widget, const QString& rule) : QObject(widget), FRule(rule)
    {
        widget->installEventFilter(this);
        Apply(widget);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ApplicationPaletteChange)
            Apply(static_cast<QWidget*>(watched));
        return false;
    }

private:
    void Apply(QWidget* widget)
    {
        const QPalette palette = QApplication::palette(widget);
        widget->setStyleSheet(FRule.arg(palette.color(QPalette::ToolTipBase).name(), palette.color(QPalette::ToolTipText).name()));
    }

    QString FRule;
};

QPlatformAccessibility* PlatformAccessibility()
{
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}

// Where F6 takes the keyboard next in `window`.
QWidget* NextKeyboardStop(QWidget* window, QWidget* page)
{
    QList<QWidget*> stops{page};
    for (QWidget* notice : window->findChildren<QWidget*>()) {
        const QVariant role = notice->property(kRoleProperty);
        if (!role.isValid() || (role.toInt() != kNoticeRole && role.toInt() != QAccessible::ToolBar) ||
            !notice->isVisible() || notice->window() != window)
            continue;
        for (QWidget* control : notice->findChildren<QWidget*>())
            if (control->isVisible() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus)) {
                stops.append(control);
                break;
            }
    }
    QWidget* focus = QApplication::focusWidget();
    qsizetype at = 0;
    for (qsizetype i = 1; i < stops.size(); ++i)
        if (focus && (focus == stops[i] || stops[i]->isAncestorOf(focus)))
            at = i;
    return stops[(at + 1) % stops.size()];
}

} // namespace

void PrepareAccessibility()
{
    gAlwaysOnOutside = qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    // Qt joins the registry whenever AT-SPI's bus runs, so that a screen reader started later
    // finds the client (Qt itself looks at the status once, when the bus appears); whether
    // accessibility is on is TAssistiveTechnology's to say.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    // The engine builds pages' trees on Linux only with this, and then only while Qt's
    // accessibility is on.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
}

TAssistiveTechnology::TAssistiveTechnology(QObject* parent)
    : QObject(parent), FAlwaysOn(gAlwaysOnOutside)
{
    OrderEventsForScreenReaders();
    QAccessible::installActivationObserver(this);
    qApp->installEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(kBus, kBusPath, kProperties, QStringLiteral("PropertiesChanged"), this, SLOT(StatusChanged(QString)));
        auto* watcher = new QDBusServiceWatcher(kBus, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { ReadStatus(); });
        ReadStatus();
    }
    Apply();
}

TAssistiveTechnology::~TAssistiveTechnology()
{
    QAccessible::removeActivationObserver(this);
}

void TAssistiveTechnology::StatusChanged(const QString& interface)
{
    if (interface == kStatus)
        ReadStatus();
}

void TAssistiveTechnology::ReadStatus()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(kBus, kBusPath, kProperties, QStringLiteral("GetAll"));
    ask << kStatus;
    // Where no AT-SPI bus runs, none is started for the asking: none is on.
    ask.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *call;
        const QVariantMap status = reply.isError() ? QVariantMap() : reply.value();
        FOn = status.value(QStringLiteral("IsEnabled")).toBool() || status.value(QStringLiteral("ScreenReaderEnabled")).toBool();
        Apply();
    });
}

void TAssistiveTechnology::Apply()
{
    QPlatformAccessibility* platform = PlatformAccessibility();
    const bool wanted = FOn || FAlwaysOn;
    if (platform && platform->isActive() != wanted)
        platform->setActive(wanted);
}

void TAssistiveTechnology::accessibilityActiveChanged(bool active)
{
    // Qt turns itself on when it joins the registry: back to what the status says, once Qt's own
    // observers have heard it.
    if (active != (FOn || FAlwaysOn))
        QTimer::singleShot(0, this, &TAssistiveTechnology::Apply);
}

bool TAssistiveTechnology::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish)
        if (auto* quick = qobject_cast<QQuickWidget*>(watched))
            KeepFromScreenReaders(quick->quickWindow());
    return false;
}

void KeepFromScreenReaders(QWindow* window)
{
    // Qt reads every top-level window to assistive technologies but pop-ups; this one is never
    // shown, so never opens as one.
    window->setFlags(window->flags() | Qt::Popup);
}

void SetAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(RoleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kRoleProperty, int(role));
    // One made before (when the widget's title was set, say) would keep the old role.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget); made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void SetNoticeRole(QWidget* widget)
{
    SetAccessibleRole(widget, kNoticeRole);
}

void StyleAsNotice(QWidget* widget, const QString& rule)
{
    new TNoticeStyle(widget, rule);
}

void Announce(QWidget* source, const QString& text)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (source->isVisible()) {
        QAccessibleAnnouncementEvent event(source, text);
        event.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
        QAccessible::updateAccessibility(&event);
    }
#else
    Q_UNUSED(source);
    Q_UNUSED(text);
#endif
}

void AnnounceNotice(QWidget* notice, const QString& text)
{
    notice->setAccessibleName(text);
    Announce(notice, text);
}

void AnnounceOnceShown(QWidget* widget, const QString& text)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    class TOnShow : public QObject {
    public:
        TOnShow(QWidget* widget, const QString& text) : QObject(widget), FText(text) { widget->installEventFilter(this); }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                QTimer::singleShot(0, this, [this, widget = static_cast<QWidget*>(watched)] { Announce(widget, FText); });
            return false;
        }

    private:
        QString FText;
    };
    new TOnShow(widget, text);
#else
    Q_UNUSED(widget);
    Q_UNUSED(text);
#endif
}

void LetKeyboardReachNotices(QWidget* window, QWidget* page)
{
    auto* nextStop = new QShortcut(Qt::Key_F6, window);
    QObject::connect(nextStop, &QShortcut::activated, window,
                     [window, page] { NextKeyboardStop(window, page)->setFocus(Qt::TabFocusReason); });
    QObject::connect(qApp, &QApplication::focusChanged, window, [window, page](QWidget* old, QWidget* now) {
        if (old && window->isAncestorOf(old) && !old->isVisible() && (!now || now == window) && page->isVisible())
            page->setFocus(Qt::OtherFocusReason);
    });
}
