#include "scanner_keys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "event_log.h"
#include "scan_target.h"
#include "scanners.h"

struct TScannerKeys::TKeyEvent {
    xcb_key_press_event_t Event;
    TKeyRole Role = TKeyRole::Other;                     // as it was held
};

namespace {
// The core protocol's modifier bits.
constexpr quint16 kShiftMask = XCB_MOD_MASK_SHIFT;
constexpr quint16 kControlMask = XCB_MOD_MASK_CONTROL;
constexpr quint16 kAltMask = XCB_MOD_MASK_1;
constexpr quint16 kSuperMask = XCB_MOD_MASK_4;
// XKB's event kinds (xcb/xkb.h cannot be included in C++).
constexpr quint8 kXkbNewKeyboardNotify = 0;
constexpr quint8 kXkbMapNotify = 1;

quint8 GroupOf(quint16 state)
{
    return (state >> 13) & 3;
}

// The X key symbol a setting's key name stands for.
quint32 KeysymOf(const QString& name)
{
    QString x11 = name == QStringLiteral("ScrollLock") ? QStringLiteral("Scroll_Lock") : name;
    if (x11.size() == 1)
        x11 = x11.toLower();
    return xkb_keysym_from_name(x11.toLatin1().constData(), XKB_KEYSYM_NO_FLAGS);
}
} // namespace

std::unique_ptr<TScannerKeys> TScannerKeys::Make(std::chrono::milliseconds gap, const TScannerPrefix& prefix, TScanTarget* target)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || (gap.count() <= 0 && prefix.Key.isEmpty()))
        return nullptr;
    std::unique_ptr<TScannerKeys> keys(new TScannerKeys(x11->connection(), gap, prefix, target));
    if (!keys->LoadKeymap()) {
        LogEvent(TEventLevel::Warning, QStringLiteral("scanner: keyboard scanners are not read: the X server's keyboard map cannot be read (XKB)"));
        return nullptr;
    }
    qApp->installNativeEventFilter(keys.get());
    return keys;
}

TScannerKeys::TScannerKeys(xcb_connection_t* connection, std::chrono::milliseconds gap, const TScannerPrefix& prefix, TScanTarget* target)
    : FConnection(connection), FTarget(target), FBurst(gap)
{
    if (!prefix.Key.isEmpty()) {
        FPrefixSym = KeysymOf(prefix.Key);
        FPrefixMods = (prefix.Ctrl ? kControlMask : 0) | (prefix.Alt ? kAltMask : 0) | (prefix.Shift ? kShiftMask : 0) |
                      (prefix.Super ? kSuperMask : 0);
    }
    FPause.setSingleShot(true);
    connect(&FPause, &QTimer::timeout, this, &TScannerKeys::OnPause);
    FSettle.setSingleShot(true);
    connect(&FSettle, &QTimer::timeout, this, &TScannerKeys::TypeWhenSettled);
}

TScannerKeys::~TScannerKeys()
{
    qApp->removeNativeEventFilter(this);
    if (FState)
        xkb_state_unref(FState);
    if (FKeymap)
        xkb_keymap_unref(FKeymap);
    if (FContext)
        xkb_context_unref(FContext);
}

bool TScannerKeys::LoadKeymap()
{
    if (!FContext) {
        quint8 xkbEvent = 0;
        if (!xkb_x11_setup_xkb_extension(FConnection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEvent, nullptr))
            return false;
        FXkbEvent = xkbEvent;
        FContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        FKeyboardDevice = xkb_x11_get_core_keyboard_device_id(FConnection);
    }
    xkb_keymap* keymap = FContext ? xkb_x11_keymap_new_from_device(FContext, FConnection, FKeyboardDevice, XKB_KEYMAP_COMPILE_NO_FLAGS)
                                  : nullptr;
    if (!keymap)
        return false;
    if (FState)
        xkb_state_unref(FState);
    if (FKeymap)
        xkb_keymap_unref(FKeymap);
    FKeymap = keymap;
    FState = xkb_state_new(FKeymap);
    FKeymapStale = false;
    return FState != nullptr;
}

bool TScannerKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* generic = static_cast<const xcb_generic_event_t*>(message);
    const quint8 type = generic->response_type & 0x7f;
    // Another keyboard or layout, or keys remapped (XKB's NewKeyboardNotify and MapNotify; its
    // many StateNotify only say which modifiers are down, which each key event tells anyway).
    const quint8 xkbType = reinterpret_cast<const quint8*>(message)[1];
    if (type == XCB_MAPPING_NOTIFY || (FXkbEvent != 0 && type == FXkbEvent && (xkbType == kXkbNewKeyboardNotify || xkbType == kXkbMapNotify))) {
        FKeymapStale = true;
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    if (generic->response_type & 0x80) {                 // one given back: it goes its usual way
        if (FInFlight > 0)
            --FInFlight;
        FUsualWay.start();
        return false;
    }
    const TKeyEvent event{*reinterpret_cast<const xcb_key_press_event_t*>(message)};
    if (!FUntyped.isEmpty()) {                           // behind a scan that waits
        FBehindScan.append(event);
        return true;
    }
    if (FKeymapStale && !FBurst.Holding())
        LoadKeymap();
    if (Take(event))
        return true;
    FUsualWay.start();
    return false;
}

quint32 TScannerKeys::SymbolOf(const xcb_key_press_event_t& e, QString* text) const
{
    // With the modifiers the event carries, not those down now.
    xkb_state_update_mask(FState, e.state & 0xff, 0, 0, 0, 0, GroupOf(e.state));
    char utf8[8];
    const int length = xkb_state_key_get_utf8(FState, e.detail, utf8, sizeof utf8);
    *text = length > 0 && length < int(sizeof utf8) ? QString::fromUtf8(utf8, length) : QString();
    return xkb_state_key_get_one_sym(FState, e.detail);
}

TKeyStroke TScannerKeys::StrokeOf(const TKeyEvent& event) const
{
    const xcb_key_press_event_t& e = event.Event;
    TKeyStroke stroke{e.time, e.detail, TKeyRole::Other, (e.response_type & 0x7f) == XCB_KEY_PRESS};
    QString text;
    switch (SymbolOf(e, &text)) {
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
        stroke.Role = TKeyRole::Shift;
        return stroke;
    case XKB_KEY_Control_L: case XKB_KEY_Control_R: case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Super_L:
    case XKB_KEY_Super_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R: case XKB_KEY_Caps_Lock: case XKB_KEY_ISO_Level3_Shift:
    case XKB_KEY_Num_Lock:
        stroke.Role = TKeyRole::Modifier;
        return stroke;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
    case XKB_KEY_Tab:
        stroke.Role = (e.state & (kControlMask | kAltMask | kSuperMask)) ? TKeyRole::Other : TKeyRole::End;
        return stroke;
    default:
        break;
    }
    const bool printable = !text.isEmpty() && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7f;
    if (printable && !(e.state & (kControlMask | kAltMask | kSuperMask)))
        stroke.Role = TKeyRole::Text;
    return stroke;
}

bool TScannerKeys::IsPrefix(const TKeyEvent& event) const
{
    const xcb_key_press_event_t& e = event.Event;
    if (FPrefixSym == 0 || (e.response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const quint16 mods = e.state & (kShiftMask | kControlMask | kAltMask | kSuperMask);
    const xkb_layout_index_t layout = xkb_state_key_get_layout(FState, e.detail);
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(FKeymap, e.detail, layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms);
    return mods == FPrefixMods && count > 0 && xkb_keysym_to_lower(syms[0]) == xkb_keysym_to_lower(FPrefixSym);
}

bool TScannerKeys::Take(const TKeyEvent& event)
{
    TKeyStroke stroke = StrokeOf(event);
    if (!FBurst.Holding() && stroke.Press) {
        const bool field = FTarget->FieldHasFocus();
        if (field && IsPrefix(event)) {
            FBurst.StartScan(event.Event.detail);
            FPause.start(kPrefixPause);
            return true;
        }
        if (!field)
            stroke.Role = TKeyRole::Other;               // keys for anything but the site's field go their way
    }
    while (true) {
        const TScannerBurst::TVerdict verdict = FBurst.Take(stroke);
        if (Conclude(verdict)) {
            if (!FUntyped.isEmpty()) {                   // a scan that waits: the stroke waits behind it
                FBehindScan.append(event);
                return true;
            }
            continue;                                    // else it is taken again now
        }
        switch (verdict) {
        case TScannerBurst::TVerdict::Pass:
            if (FInFlight == 0)
                return false;
            Resend(event);                               // behind those given back before it
            return true;
        case TScannerBurst::TVerdict::Hold:
            FHeld.append({event.Event, stroke.Role});
            FPause.start(FBurst.Prefixed() ? kPrefixPause : FBurst.Allowance() + kLateness);
            return true;
        case TScannerBurst::TVerdict::End:
            Deliver(&event);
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
    if (FInPause)
        return;
    // Keys that came while this process was busy are read first: they may continue the burst.
    FInPause = true;
    QCoreApplication::processEvents();
    FInPause = false;
    if (!FPause.isActive())                              // else a later key is held now
        Conclude(FBurst.Pause());
}

void TScannerKeys::Resend(const TKeyEvent& event)
{
    // Sent to this client's own window: it comes back marked as sent, behind what came before,
    // and the usual way (the input method first) takes it with the modifiers it carries.
    xcb_send_event(FConnection, false, event.Event.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event.Event));
    xcb_flush(FConnection);
    ++FInFlight;
}

void TScannerKeys::Release()
{
    FPause.stop();
    const QList<TKeyEvent> held = std::exchange(FHeld, {});
    for (const TKeyEvent& event : held)
        Resend(event);
}

void TScannerKeys::Deliver(const TKeyEvent* end)
{
    FPause.stop();
    QList<TTypedKey> keys;
    const auto typed = [this](const xcb_key_press_event_t& e) {
        QString text;                                    // "\r" for Return and Enter, "\t" for Tab
        const quint32 sym = SymbolOf(e, &text);
        const int key = sym == XKB_KEY_Tab        ? int(Qt::Key_Tab)
                      : sym == XKB_KEY_Return     ? int(Qt::Key_Return)
                      : sym == XKB_KEY_KP_Enter   ? int(Qt::Key_Enter)
                      : text.size() == 1 && text[0].unicode() < 0x7f ? int(text[0].toUpper().unicode())
                                                                      : int(Qt::Key_unknown);
        return TTypedKey{key, (e.state & kShiftMask) ? Qt::ShiftModifier : Qt::NoModifier, text, e.detail, sym, e.state};
    };
    for (const TKeyEvent& event : std::exchange(FHeld, {}))
        if ((event.Event.response_type & 0x7f) == XCB_KEY_PRESS && event.Role == TKeyRole::Text)
            keys.append(typed(event.Event));
    if (end)
        keys.append(typed(end->Event));
    if (keys.isEmpty())                                  // a prefix and nothing after it
        return;
    FUntyped = keys;
    FWaiting.start();
    TypeWhenSettled();
}

void TScannerKeys::TypeWhenSettled()
{
    // Not before the keys given back have reached the input method and it has had time to
    // answer the last key that went its way: typed sooner, the scan could come before that key.
    // A key given back that never comes back (its window gone) holds the scan up no longer
    // than kMostWait.
    const qint64 quiet = FUsualWay.isValid() ? FUsualWay.elapsed() : kSettle.count();
    if ((FInFlight > 0 || quiet < kSettle.count()) && FWaiting.elapsed() < kMostWait.count()) {
        FSettle.start(FInFlight > 0 ? 5 : int(kSettle.count() - quiet));
        return;
    }
    FInFlight = 0;
    const QList<TTypedKey> keys = std::exchange(FUntyped, {});
    // The field may have lost the focus while the keys came (the page moved it): they then go
    // nowhere rather than to whatever has it now.
    if (FTarget->FieldHasFocus())
        FTarget->Type(keys);
    else
        LogEvent(TEventLevel::Warning, QStringLiteral("scanner: a code of %1 keys dropped: the site's field lost the focus while it came")
                                           .arg(keys.size()));
    // The keys that came meanwhile, as if they came now (their own times decide), until one of
    // them ends another scan that waits in turn. None may pass directly: its event is gone.
    while (FUntyped.isEmpty() && !FBehindScan.isEmpty()) {
        const TKeyEvent event = FBehindScan.takeFirst();
        if (!Take(event))
            Resend(event);
    }
}
