#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "key_chord.h"
#include "scale_readings.h"
#include "serial_lines.h"

class QTimer;
class TScanTarget;

// A weighing scale on a serial port.
struct TScaleSetup {
    QString Port;                                        // "" for no scale
    TSerialFraming Framing;
    QByteArray Request;                                  // what asks it for a reading; "" when it sends on its own
    TKeyChord Key{false, false, false, false, QStringLiteral("F9")};   // the key that types its weight
    QString Unit = QStringLiteral("kg");                 // the site's: "kg" or "g"
    int EndKey = 0;                                      // typed after the weight: 0, Qt::Key_Tab or Qt::Key_Return
};

// The scale's key types its stable weight into the site's focused field, past the input method,
// as a serial scanner's code. A scale that sends on its own is read all along: a stable weight
// read within the last second (kFresh) is typed at once, else the next one. One that answers when
// asked is asked at each key, and asked again while its answer is not yet stable. No weight settling within
// kSettle, no answer within kAnswer, an overload, a weight under the scale's range or below zero
// types nothing, and the user is told over the page (the journal says why).
class TScale : public QObject {
    Q_OBJECT

public:
    TScale(const TScaleSetup& setup, TScanTarget* target, std::function<void(const QString&)> tell, QObject* parent = nullptr);

    static constexpr std::chrono::milliseconds kAnswer{2000};
    static constexpr std::chrono::milliseconds kSettle{3000};
    static constexpr std::chrono::milliseconds kFresh{1000};
    static constexpr std::chrono::milliseconds kAskAgain{200};

    // Types the stable weight into the focused field, or says why not (the scale's key does).
    void Weigh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Read(const QByteArray& line);
    void Consider(const TScaleReading& reading);
    void Type(const TScaleReading& reading);
    // `cause` as the metrics count it ("overload", "unstable"...).
    void Fail(const QString& cause, const QString& journal, const QString& told);
    void End();

    TScaleSetup FSetup;
    QKeyCombination FKey;
    TScanTarget* FTarget;
    std::function<void(const QString&)> FTell;
    TSerialLines* FPort;
    QElapsedTimer FClock;
    std::optional<TScaleReading> FLast;                  // the latest reading, plain ones settled or not
    qint64 FLastMs = 0;
    TPlainSettle FPlain;
    bool FWeighing = false;
    int FLines = 0;                                      // lines read since the key, weights or not
    int FReadings = 0;                                   // weights among them
    QTimer* FAnswer;
    QTimer* FSettle;
    QTimer* FAskAgain;
};
