#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

#include "scan_target.h"
#include "scanner_burst.h"

struct TScannerPrefix;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xcb_connection_t;
struct xcb_key_press_event_t;

// Keyboard scanners on an X11 session. Every key reaches this filter before the input method
// does: the keys of a scanner's burst (or those after its prefix) are typed into the site's
// field past the input method, then the scanner's end key; a person's keys are given back to
// the usual way, in their order, at most the gap and a little later. The input method answers
// the keys it is given in its own time (fcitx5 over D-Bus): a scan waits until it has had time
// to answer those given to it, and the keys after the scan wait behind it.
class TScannerKeys : public QObject, public QAbstractNativeEventFilter {
public:
    // Null when this is no X11 session (or the gap is 0 and there is no prefix).
    static std::unique_ptr<TScannerKeys> Make(std::chrono::milliseconds gap, const TScannerPrefix& prefix, TScanTarget* target);
    ~TScannerKeys() override;

    bool Scanning() const { return FBurst.Holding() || !FUntyped.isEmpty(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // After a prefix, how long a pause ends a code that has no end key.
    static constexpr std::chrono::milliseconds kPrefixPause{500};
    // What a person's key may wait beyond the gap: the X events that came meanwhile are read
    // first, so a burst is not cut by a busy moment.
    static constexpr std::chrono::milliseconds kLateness{25};
    // How long the input method is given to answer the last key that went its way before a
    // scan is typed past it (fcitx5 answers in a few milliseconds on an idle machine).
    static constexpr std::chrono::milliseconds kSettle{200};
    // The longest a scan waits in all (a key given back that never comes back, its window gone).
    static constexpr std::chrono::milliseconds kMostWait{1000};

private:
    struct TKeyEvent;

    TScannerKeys(xcb_connection_t* connection, std::chrono::milliseconds gap, const TScannerPrefix& prefix, TScanTarget* target);
    bool LoadKeymap();
    bool Take(const TKeyEvent& event);
    // The key's symbol and text (with the modifiers the event carries).
    quint32 SymbolOf(const xcb_key_press_event_t& event, QString* text) const;
    TKeyStroke StrokeOf(const TKeyEvent& event) const;
    bool IsPrefix(const TKeyEvent& event) const;
    void OnPause();
    // Acts on Release (a person's keys given back) or Deliver (a scan typed); false for others.
    bool Conclude(TScannerBurst::TVerdict verdict);
    void Resend(const TKeyEvent& event);
    void Release();
    void Deliver(const TKeyEvent* end);
    // Types the scan's keys once the input method has settled, then takes the keys that came
    // meanwhile.
    void TypeWhenSettled();

    xcb_connection_t* FConnection;
    TScanTarget* FTarget;
    TScannerBurst FBurst;
    quint32 FPrefixSym = 0;
    quint16 FPrefixMods = 0;
    xkb_context* FContext = nullptr;
    xkb_keymap* FKeymap = nullptr;
    xkb_state* FState = nullptr;
    int FKeyboardDevice = -1;
    quint8 FXkbEvent = 0;                                // the XKB extension's event number
    bool FKeymapStale = false;
    QList<TKeyEvent> FHeld;
    int FInFlight = 0;                                   // strokes given back that have not come back yet
    QElapsedTimer FUsualWay;                             // since a stroke last went the usual way
    QList<TTypedKey> FUntyped;                           // a scan waiting for the input method to settle
    QElapsedTimer FWaiting;                              // since it waits
    QList<TKeyEvent> FBehindScan;                        // strokes that came while it waits
    QTimer FSettle;
    QTimer FPause;
    bool FInPause = false;
};
