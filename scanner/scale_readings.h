#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// What a scale's line says of the load on it.
enum class TScaleState {
    Stable,      // the weight has settled
    Unstable,    // still moving
    Overload,    // above the scale's range
    Underload,   // below it
};

// One reading of a scale, its weight as the scale wrote it: decimal digits, never a float.
struct TScaleReading {
    TScaleState State = TScaleState::Unstable;
    bool Negative = false;
    QString Weight;                                      // "1.234", "0.120", "1235": no sign, no leading zeros
    QString Unit;                                        // "kg" or "g"
    bool Plain = false;                                  // a bare number: it tells no state of its own

    bool operator==(const TScaleReading&) const = default;
};

// The reading a scale's line holds, in the formats scales send (trailing \r or \n already cut):
//   "ST,GS,+0001.234kg"   the common one: ST stable, US unstable, OL overload; GS gross, NT net
//   "S S      1.234 kg"   Mettler Toledo's MT-SICS: S stable, D not yet; "S +" / "S -" over and
//                         under its range
//   "  1.234 kg"          a plain number and its unit (Plain: stable once it repeats, TPlainSettle)
// Nothing for anything else: noise, a line cut short, an error answer, bytes that are no text.
std::optional<TScaleReading> ParseScaleLine(const QByteArray& line);

// `reading`'s weight in `unit` ("kg" or "g"): the decimal point moved, never rounded
// ("1.235" kg is "1235" g, "5" g is "0.005" kg).
QString WeightIn(const TScaleReading& reading, const QString& unit);

// A plain number is a stable weight once the same weight comes three times running within a
// second.
class TPlainSettle {
public:
    static constexpr int kRepeats = 3;
    static constexpr qint64 kWithinMs = 1000;

    // Notes a plain reading that came at `ms`; whether its weight has now settled.
    bool Add(const TScaleReading& reading, qint64 ms);
    void Clear() { FLast.clear(); }

private:
    struct TSeen {
        TScaleReading Reading;
        qint64 Ms = 0;
    };
    QList<TSeen> FLast;
};
