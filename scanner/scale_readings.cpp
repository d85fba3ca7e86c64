/*
 * Parses scale lines into readings whose weight stays a decimal string. It converts between kg and
 * g by moving the point, and decides when bare numbers count as settled. ParseScaleLine tries the
 * formats in a fixed order and returns nothing on the first byte that is not printable ASCII.
 * Reading normalises the sign, the digits and the unit. WeightIn relies on Digits to drop the
 * zeros that shifting the point leaves. TPlainSettle keeps a short run of identical plain readings
 * with their times.
 */
#include "scale_readings.h"

#include <QRegularExpression>

namespace {

// The weight's digits as a scale wrote them, leading zeros gone ("0001.234" is "1.234").
QString Digits(const QString& written)
{
    QString weight = written;
    // A zero directly before the point stays: "000.120" gives "0.120", and "0" stays "0".
    while (weight.size() > 1 && weight[0] == u'0' && weight[1] != u'.')
        weight.remove(0, 1);
    return weight;
}

TScaleReading Reading(TScaleState state, const QString& sign, const QString& weight, const QString& unit, bool plain = false)
{
    TScaleReading reading;
    reading.State = state;
    reading.Weight = Digits(weight);
    // -0.000 is no negative weight
    reading.Negative = sign == u'-' && reading.Weight.contains(QRegularExpression(QStringLiteral("[1-9]")));
    // Lower-casing lets "KG" compare equal to the setup's "kg" in WeightIn.
    reading.Unit = unit.toLower();
    reading.Plain = plain;
    return reading;
}

} // namespace

std::optional<TScaleReading> ParseScaleLine(const QByteArray& line)
{
    // A single control or non-ASCII byte rejects the whole line.
    for (const char c : line)
        if (c < 0x20 || c > 0x7e)
            return std::nullopt;
    const QString text = QString::fromLatin1(line).trimmed();
    constexpr auto kCase = QRegularExpression::CaseInsensitiveOption;
    static const QRegularExpression common(QStringLiteral("^(ST|US|OL) *, *(GS|NT) *,(.*)$"), kCase);
    // Spaces may sit between the sign and the digits: "+ 0001.234kg" matches.
    static const QRegularExpression number(QStringLiteral("^ *([+-]?) *([0-9]+(?:\\.[0-9]+)?) *(kg|g)$"), kCase);
    static const QRegularExpression sics(QStringLiteral("^S +([SD]) +(-?) *([0-9]+(?:\\.[0-9]+)?) *(kg|g)$"));
    static const QRegularExpression sicsRange(QStringLiteral("^S +([+-])$"));

    if (const QRegularExpressionMatch match = common.match(text); match.hasMatch()) {
        const QString status = match.captured(1).toUpper();
        if (status == u"OL")                             // its number is the scale's own (all 9s, or none)
            return TScaleReading{TScaleState::Overload, false, {}, {}, false};
        // Everything after the second comma is matched as a number: "+0001.234kg" gives "+",
        // "0001.234", "kg". GS and NT are treated alike.
        const QRegularExpressionMatch weight = number.match(match.captured(3));
        if (!weight.hasMatch())
            return std::nullopt;
        return Reading(status == u"ST" ? TScaleState::Stable : TScaleState::Unstable, weight.captured(1), weight.captured(2),
                       weight.captured(3));
    }
    if (const QRegularExpressionMatch match = sics.match(text); match.hasMatch())
        return Reading(match.captured(1) == u'S' ? TScaleState::Stable : TScaleState::Unstable, match.captured(2), match.captured(3),
                       match.captured(4));
    // "S +" and "S -" carry no digits, so the number pattern below could not take them.
    if (const QRegularExpressionMatch match = sicsRange.match(text); match.hasMatch())
        return TScaleReading{match.captured(1) == u'+' ? TScaleState::Overload : TScaleState::Underload, false, {}, {}, false};
    // Plain numbers start out Unstable; only TPlainSettle, fed by TScale, makes them Stable.
    if (const QRegularExpressionMatch match = number.match(text); match.hasMatch())
        return Reading(TScaleState::Unstable, match.captured(1), match.captured(2), match.captured(3), true);
    return std::nullopt;
}

QString WeightIn(const TScaleReading& reading, const QString& unit)
{
    // Overload and underload readings have an empty weight and are returned as they are.
    if (reading.Unit == unit || reading.Weight.isEmpty())
        return reading.Weight;
    const qsizetype point = reading.Weight.indexOf(u'.');
    QString digits = reading.Weight;
    digits.remove(u'.');
    // kg to g moves the point three places right, g to kg three left
    qsizetype at = (point < 0 ? reading.Weight.size() : point) + (unit == u"g" ? 3 : -3);
    // "2" kg to g: at = 4, so "2" is padded to "2000".
    while (at > digits.size())
        digits.append(u'0');
    while (at < 1) {
        digits.prepend(u'0');
        ++at;
    }
    // Zeros shifted in front are dropped here: "0.120" kg gives digits "0120" and a whole part of
    // "120".
    const QString whole = Digits(digits.left(at));
    const QString fraction = digits.mid(at);
    return fraction.isEmpty() ? whole : whole + u'.' + fraction;
}

bool TPlainSettle::Add(const TScaleReading& reading, qint64 ms)
{
    // The whole reading is compared, unit and sign included, so any different weight starts a new
    // run.
    if (!FLast.isEmpty() && !(FLast.last().Reading == reading))
        FLast.clear();
    FLast.append({reading, ms});
    while (FLast.size() > kRepeats)
        FLast.removeFirst();
    // Times 0, 400, 900 settle, since 900 - 0 ≤ 1000. Times 0, 600, 1200 do not, but a fourth at
    // 1300 does: 1300 - 600 = 700.
    return FLast.size() == kRepeats && FLast.last().Ms - FLast.first().Ms <= kWithinMs;
}
