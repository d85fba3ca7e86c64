/*
 * Types a serial scale's stable weight into the site's focused field when the scale key is
 * pressed. The event filter catches the key and calls Weigh. Weigh sends the request, or looks at
 * a recent reading, and starts the answer and settle timers. Read parses every port line, keeps
 * the latest one in FLast, and hands it to Consider while a weighing runs. Consider either fails
 * or types the weight. Both outcomes go through End, which clears FWeighing and stops all three
 * timers, so later lines and timeouts no longer act.
 */
#include "scale.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "event_log.h"
#include "scan_target.h"

namespace {
// The timer is parented to the TScale, which owns it; it only runs once something starts it.
QTimer* SingleShot(QObject* parent, std::chrono::milliseconds interval)
{
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(interval);
    return timer;
}
} // namespace

TScale::TScale(const TScaleSetup& setup, TScanTarget* target, std::function<void(const QString&)> tell, QObject* parent)
    : QObject(parent), FSetup(setup), FKey(setup.Key.Combination()), FTarget(target), FTell(std::move(tell)),
      FPort(new TSerialLines(setup.Port, QStringLiteral("scale port"), TEvent::Scale, setup.Framing,
                             setup.Request.isEmpty() ? QIODevice::ReadOnly : QIODevice::ReadWrite, this)),
      FAnswer(SingleShot(this, kAnswer)), FSettle(SingleShot(this, kSettle)), FAskAgain(SingleShot(this, kAskAgain))
{
    // FLastMs and the kFresh test both measure on this clock.
    FClock.start();
    connect(FPort, &TSerialLines::Line, this, [this](const QByteArray& line) { Read(line); });
    // Any line the scale sends stops it.
    connect(FAnswer, &QTimer::timeout, this,
            [this] { Fail(QStringLiteral("no answer"), QStringLiteral("scale: no answer from %1").arg(FSetup.Port), QStringLiteral("秤没有回应，未输入重量")); });
    connect(FSettle, &QTimer::timeout, this, [this] {
        Fail(QStringLiteral("unstable"), QStringLiteral("scale: no stable weight in %1 s (%2 lines read since the key, %3 of them weights)")
                 .arg(kSettle.count() / 1000)
                 .arg(FLines)
                 .arg(FReadings),
             QStringLiteral("秤的读数 %1 秒内没有稳定，未输入重量").arg(kSettle.count() / 1000));
    });
    // The ask-again timer is only started by Consider on an unstable answer, so the request is
    // repeated about every 200 ms until a stable answer comes or FSettle fires.
    connect(FAskAgain, &QTimer::timeout, this, [this] {
        if (FWeighing)
            FPort->Write(FSetup.Request);
    });
    // The filter is installed on the whole application, so the key is seen whichever widget would
    // receive it.
    qApp->installEventFilter(this);
}

bool TScale::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // The key is the site's own wherever no field of it has the focus.
        if (TKeyChord::Is(FKey, key->key(), key->modifiers()) && FTarget->FieldHasFocus()) {
            // An auto-repeated key is consumed without weighing again, so holding the key down
            // weighs once.
            if (!key->isAutoRepeat())
                Weigh();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TScale::Weigh()
{
    // A second key press during a weighing is ignored; the running timers still decide how it
    // ends.
    if (FWeighing)
        return;
    // A closed port fails at once instead of waiting out kAnswer.
    if (!FPort->IsOpen()) {
        Fail(QStringLiteral("port"), QStringLiteral("scale: no answer from %1: the port is not open: %2").arg(FSetup.Port, FPort->Problem()),
             QStringLiteral("秤没有回应，未输入重量"));
        return;
    }
    FWeighing = true;
    FLines = 0;
    FReadings = 0;
    // When the scale sends on its own, a reading 600 ms old (within kFresh) is judged at once. If
    // it was stable, Type has already ended the weighing, so no timers are armed. If it was
    // unstable, the timers start and later lines decide.
    if (!FSetup.Request.isEmpty()) {
        FPort->Write(FSetup.Request);
    } else if (FLast && FClock.elapsed() - FLastMs <= kFresh.count()) {
        Consider(*FLast);
        if (!FWeighing)
            return;
    }
    // The answer timer runs for scales that send on their own too: any line arriving stops it.
    FAnswer->start();
    FSettle->start();
}

void TScale::Read(const QByteArray& line)
{
    // Every line counts, including ones that do not parse, so the unstable message can tell
    // silence apart from noise.
    if (FWeighing) {
        ++FLines;
        FAnswer->stop();
    }
    std::optional<TScaleReading> reading = ParseScaleLine(line);
    if (!reading)
        return;                                          // noise, a cut line: never a weight
    const qint64 now = FClock.elapsed();
    // A line in another format breaks a run of plain numbers. A third identical plain reading
    // within a second is promoted to Stable here.
    if (!reading->Plain)
        FPlain.Clear();
    else if (FPlain.Add(*reading, now))
        reading->State = TScaleState::Stable;
    // FLast is kept even when no weighing runs, so the next key can use a fresh reading.
    FLast = reading;
    FLastMs = now;
    if (FWeighing) {
        ++FReadings;
        Consider(*reading);
    }
}

void TScale::Consider(const TScaleReading& reading)
{
    switch (reading.State) {
    case TScaleState::Overload:
        return Fail(QStringLiteral("overload"), QStringLiteral("scale: overload"), QStringLiteral("秤超载，未输入重量"));
    case TScaleState::Underload:
        return Fail(QStringLiteral("under range"), QStringLiteral("scale: under its range"), QStringLiteral("秤的读数低于量程，未输入重量"));
    case TScaleState::Stable:
        if (reading.Negative)
            return Fail(QStringLiteral("negative"), QStringLiteral("scale: negative weight (-%1 %2)").arg(reading.Weight, reading.Unit),
                        QStringLiteral("秤的读数为负，未输入重量"));
        return Type(reading);
    case TScaleState::Unstable:
        // A scale that sends on its own simply waits for its next line. Either way FSettle bounds
        // the wait.
        if (!FSetup.Request.isEmpty() && !FAskAgain->isActive())
            FAskAgain->start();
        return;
    }
}

void TScale::Type(const TScaleReading& reading)
{
    // End comes first, so lines arriving while typing are no longer considered and no timeout
    // fires.
    End();
    const QString weight = WeightIn(reading, FSetup.Unit);
    // The focus may have moved between the key press and the stable reading.
    if (!FTarget->FieldHasFocus()) {
        LogEvent(TEventLevel::Warning, TEvent::Scale, QStringLiteral("scale: the weight not typed: no field of the site has the focus any more"),
                 {{"QUORVEL_RESULT", QStringLiteral("refused")}, {"QUORVEL_CAUSE", QStringLiteral("no field")}});
        return;
    }
    // With a site unit of "g", a reading of "1.235" kg is typed as "1235", followed by the end
    // key.
    FTarget->Type(TScanTarget::KeysOf(weight, FSetup.EndKey));
    LogEvent(TEventLevel::Info, TEvent::Scale, QStringLiteral("scale: %1 %2 typed").arg(weight, FSetup.Unit), {{"QUORVEL_RESULT", QStringLiteral("typed")}});
}

void TScale::Fail(const QString& cause, const QString& journal, const QString& told)
{
    // FTell may be empty; then only the journal records the failure.
    End();
    LogEvent(TEventLevel::Warning, TEvent::Scale, journal, {{"QUORVEL_RESULT", QStringLiteral("refused")}, {"QUORVEL_CAUSE", cause}});
    if (FTell)
        FTell(told);
}

void TScale::End()
{
    FWeighing = false;
    FAnswer->stop();
    FSettle->stop();
    FAskAgain->stop();
}
