#pragma once

#include <QSet>
#include <QtGlobal>
#include <chrono>

// What a key is to a scanner's burst.
enum class TKeyRole {
    Text,      // types a character, with Shift at most
    Shift,
    Modifier,  // Ctrl, Alt, Super, Caps Lock...
    End,       // Enter or Tab: how a scanner ends its code
    Other,     // anything else, and a text key with Ctrl or Alt held
};

// A key press or release as the display server reported it.
struct TKeyStroke {
    quint32 Time = 0;                                    // the display server's milliseconds
    quint8 Code = 0;                                     // the key, to pair a release with its press
    TKeyRole Role = TKeyRole::Other;
    bool Press = true;
    bool Arrived = false;                                // Time is when it reached the client: it came with none (TKeyClock)
};

// The time a stroke is judged by. Each key carries the time its sender gave it; a virtual keyboard
// may give none (wtype, remote desktops and automation tools stamp every key 0), and keys of two
// senders may come with times that run back. Where a key has no time, or one earlier than the
// key's before, the time it reached the client counts for that gap, so that every gap is measured
// and a burst from such a keyboard is still a burst.
class TKeyClock {
public:
    // `time`: the key's own (0 when its sender gave none); `arrivedMs`: when it reached the client,
    // on a steady clock.
    quint32 Judge(quint32 time, qint64 arrivedMs);
    // Whether the last key's gap was judged by its arrival.
    bool ByArrival() const { return FByArrival; }

private:
    bool FStarted = false;
    bool FByArrival = false;
    quint32 FLastTime = 0;                               // the last key's own time that was not earlier
    qint64 FLastArrived = 0;
    quint32 FLastJudged = 0;
};

// Tells a scanner's burst from a person's typing, stroke by stroke, by the display server's times:
// four or more text keys, each stroke within the gap of the stroke before, are a scanner's;
// anything slower is a person's, and so are keys right behind a person's. How long a key is held
// is no sign: its release is always in time. Once four keys are a scan, it goes on through a
// stroke up to kScanSlack later than the gap (a busy display server stamps a scanner's keys further
// apart, and no person's key follows a scan that soon). Keys judged by their arrival have that
// slack from the first: the display server and the compositor hand keys on in batches, a scanner's
// several at once and then none for a frame or two. After a prefix the strokes are a scan
// however slow they come.
// The caller holds the strokes it is told to hold, and acts on the verdicts.
class TScannerBurst {
public:
    enum class TVerdict {
        Pass,     // nothing is held: the stroke goes its usual way
        Hold,     // held with those before it
        Release,  // the held strokes were a person's: they go their usual way, in order; then take the stroke again
        Deliver,  // the held strokes were a scan: their text goes to the page; then take the stroke again
        End,      // the held strokes were a scan that this key ends: their text, then this key, go to the page
        Swallow,  // the release of a key that a scan or a prefix took
    };
    static constexpr int kScanKeys = 4;
    static constexpr std::chrono::milliseconds kScanSlack{25};

    // A gap of 0 recognises no burst: only scans after a prefix.
    explicit TScannerBurst(std::chrono::milliseconds gap) : FGap(gap) {}

    TVerdict Take(const TKeyStroke& stroke);
    // No stroke came for longer than the gap (or, after a prefix, the pause): Release or
    // Deliver what is held; Pass when nothing is.
    TVerdict Pause();
    // The prefix key (its code) came: the next strokes are a scan until the end key or a pause.
    void StartScan(quint8 prefixCode);

    bool Holding() const { return FState != TState::Idle; }
    // How far apart the next stroke may come and still belong to what is held.
    std::chrono::milliseconds Allowance() const { return FState == TState::Scanning || FByArrival ? FGap + kScanSlack : FGap; }
    bool Prefixed() const { return FPrefixed; }

private:
    enum class TState { Idle, Holding, Scanning };

    TVerdict Conclude();
    void Reset();

    std::chrono::milliseconds FGap;
    TState FState = TState::Idle;
    bool FPrefixed = false;
    bool FByArrival = false;                             // a stroke held was judged by its arrival
    quint32 FLast = 0;                                   // the time of the last stroke held
    bool FGaveBack = false;
    quint32 FGivenBack = 0;                              // the time of the last stroke that went the usual way
    int FTextKeys = 0;                                   // text key presses held
    QSet<quint8> FDown;                                  // keys pressed in what is held, not yet released
    QSet<quint8> FSwallow;                               // keys whose release a scan or a prefix took
};
