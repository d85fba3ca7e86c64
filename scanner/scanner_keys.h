#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QByteArray>
#include <QTimer>
#include <chrono>
#include <optional>
#include <qpa/qplatforminputcontext.h>

#include "key_chord.h"
#include "scan_target.h"
#include "scanner_burst.h"

struct xkb_context;

// Keyboard scanners, in front of the session's input method. The client's own input method
// module is the one the platform (X11 and Wayland alike) gives every key first, with the display
// server's time; it stands in front of the module the session asked for (fcitx5, IBus, or Qt's
// compose), which does everything else. The keys of a scanner's burst (or those after its
// prefix) are typed into the site's field past that module, then the scanner's end key; a
// person's keys go to the module, in their order, at most the gap and a little later. The
// module answers the keys it is given in its own time (fcitx5 over D-Bus): a scan waits until
// it has had time to answer those given to it, and the keys after the scan wait behind it.
class TScannerKeys : public QPlatformInputContext {
    Q_OBJECT

public:
    // What QT_IM_MODULE names this module by.
    static constexpr char kModule[] = "quorvel-scanner";

    // Held while the application is made: puts this module in front of the one the session asks
    // for, where the client can stand there; then gives the programs the client starts the
    // session's own choice again.
    class TFront {
    public:
        TFront();
        ~TFront();

    private:
        QByteArray FModule, FModules;
        bool FHadModule = false, FHadModules = false;
    };
    // Why no program sees this session's keys before its input method, or "" (by the session's
    // environment: on Wayland with no module named, the input method runs in the compositor).
    static QString SessionProblem();
    // The module the platform made, or null.
    static TScannerKeys* Installed();

    explicit TScannerKeys(QPlatformInputContext* inner);
    ~TScannerKeys() override;

    // Reads keyboard scanners for `target` with this gap and prefix; a null target stops it.
    void Serve(std::chrono::milliseconds gap, const TKeyChord& prefix, TScanTarget* target);
    bool Scanning() const { return (FBurst && FBurst->Holding()) || !FUntyped.isEmpty(); }

    // After a prefix, how long a pause ends a code that has no end key.
    static constexpr std::chrono::milliseconds kPrefixPause{500};
    // What a person's key may wait beyond the gap: the keys that came meanwhile are read first,
    // so a burst is not cut by a busy moment.
    static constexpr std::chrono::milliseconds kLateness{25};
    // How long the input method is given to answer the last key that went its way before a
    // scan is typed past it (fcitx5 answers in a few milliseconds on an idle machine).
    static constexpr std::chrono::milliseconds kSettle{200};
    // How often a waiting scan looks again whether the module still waits for its input method's
    // answer (fcitx5's and IBus's ask over D-Bus; a busy machine may hold them for seconds).
    static constexpr std::chrono::milliseconds kAnswerPoll{20};
    // The longest a scan waits in all; past it the scan is typed before the keys the input
    // method still holds, and the journal says so.
    static constexpr std::chrono::milliseconds kMostWait{10000};

    bool isValid() const override { return true; }
    bool hasCapability(Capability capability) const override;
    void reset() override;
    void commit() override;
    void update(Qt::InputMethodQueries queries) override;
    void invokeAction(QInputMethod::Action action, int cursorPosition) override;
    bool filterEvent(const QEvent* event) override;
    QRectF keyboardRect() const override;
    bool isAnimating() const override;
    void showInputPanel() override;
    void hideInputPanel() override;
    bool isInputPanelVisible() const override;
    QLocale locale() const override;
    Qt::LayoutDirection inputDirection() const override;
    void setFocusObject(QObject* object) override;
    // Qt's compose module learns the keyboard's map this way (by name, from the platform).
    Q_INVOKABLE void setXkbContext(xkb_context* context);

private:
    struct TKey;

    bool Take(const TKey& key);
    TKeyStroke StrokeOf(const TKey& key) const;
    bool IsPrefix(const TKey& key) const;
    void OnPause();
    // Acts on Release (a person's keys given back) or Deliver (a scan typed); false for others.
    bool Conclude(TScannerBurst::TVerdict verdict);
    // A key the usual way: to the session's module, and on to the window when it does not take it.
    void GiveBack(const TKey& key);
    void Release();
    void Deliver(const TKey* end);
    // Types the scan's keys once the input method has settled, then takes the keys that came
    // meanwhile.
    void TypeWhenSettled();
    // Whether the session's module waits for its input method's answer to a call.
    bool InnerAsking() const;

    QPlatformInputContext* FInner;                       // the session's module; null for none
    TScanTarget* FTarget = nullptr;
    std::optional<TScannerBurst> FBurst;                 // while it serves
    TKeyClock FClock;
    QElapsedTimer FArrivals;                             // when keys reach the client
    QKeyCombination FPrefix{Qt::Key_unknown};            // Qt::Key_unknown for none
    QList<TKey> FHeld;
    QElapsedTimer FUsualWay;                             // since a key last went the usual way
    QElapsedTimer FAnswered;                             // since the module was last seen asking
    QList<TTypedKey> FUntyped;                           // a scan waiting for the input method to settle
    QElapsedTimer FWaiting;                              // since it waits
    QList<TKey> FBehindScan;                             // keys that came while it waits
    QTimer FSettle;
    QTimer FPause;
    bool FInPause = false;
};
