#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>

class QWidget;
class TIdleNotice;
class TPrompts;

// How long the client's last countdown lasts before a shared terminal starts afresh.
inline constexpr std::chrono::milliseconds kIdleCountdown{30000};

// Watches a shared terminal for a person walking away: when no real input (keys, buttons,
// pointer moves, wheel, touch, an input method's text) has reached any of the client's windows
// for the idle time, a notice counts down over the window in front; any input ends it. At its
// end, work in flight (a download, a print being handed over) holds the reset until it has
// ended, and then the countdown starts again so that its end is seen; else the client's dialogs
// are closed as cancelled and, once the handlers that opened them have returned, the reset is due.
class TIdleWatch : public QObject {
    Q_OBJECT
public:
    // `front`: where the notice shows when no window of the client is active. `prompts`: tells
    // whether a dialog's handler still waits for its answer.
    TIdleWatch(std::chrono::milliseconds idle, std::chrono::milliseconds countdown, TPrompts* prompts, QWidget* front);
    ~TIdleWatch() override;

    // What holds the reset, as the user is told ("" when nothing does).
    void SetHold(std::function<QString()> hold) { FHold = std::move(hold); }
    // The notice while it shows, else none.
    TIdleNotice* Notice() const;

Q_SIGNALS:
    // Time to start afresh: nothing holds the reset, no dialog is open, no handler waits.
    void ResetDue();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class TState { Watching, Counting, Holding, Closing };

    void Watch();
    void Count();
    void Tick();
    void Show(const QString& text);

    std::chrono::milliseconds FIdle;
    std::chrono::milliseconds FCountdown;
    TPrompts* FPrompts;
    QWidget* FFront;
    std::function<QString()> FHold = [] { return QString(); };
    TState FState = TState::Watching;
    QElapsedTimer FSinceInput;
    QDeadlineTimer FCountdownEnd;
    QTimer FTimer;
    QPointer<TIdleNotice> FNotice;
};

// Whether `event` is a person's input: keys, buttons, pointer moves, wheel, touch, tablet, or
// text an input method composed (never the engine's queries to the input method).
bool IsUserInput(const QEvent* event);

// An idle time as the administrator's journal says it: "90 s", "15 min", "1 h".
QString DescribeIdleTime(std::chrono::seconds time);
