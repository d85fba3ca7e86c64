/*
 * Checks ParseScaleLine on lines in a comma form, the MT-SICS form, a plain number with a unit,
 * and on noise. It also checks WeightIn, which converts a weight string between kg and g, and
 * TPlainSettle, which decides when repeated plain readings count as settled. Expected readings are
 * built with Weighs, and kNone marks a line that must give no reading.
 */
#include <QtTest>

#include "scale_readings.h"

// This lets TScaleReading serve as a QTest column type.
Q_DECLARE_METATYPE(TScaleReading)

namespace {
TScaleReading Weighs(TScaleState state, const char* weight, const char* unit, bool negative = false, bool plain = false)
{
    return {state, negative, QString::fromLatin1(weight), QString::fromLatin1(unit), plain};
}
// lines() tells this marker apart by its Weight text alone.
const TScaleReading kNone{TScaleState::Unstable, false, QStringLiteral("none"), {}, false};
} // namespace

// What a scale's lines are read as, the weight in the site's unit, and when a plain number has
// settled.
class ScaleReadingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<TScaleReading>("reading");      // kNone: no reading
        using S = TScaleState;
        // The sign goes to Negative and padding zeros are dropped, so +0001.234kg reads as 1.234
        // in kg, while -0000.120 keeps 0.120.
        QTest::newRow("common: stable gross") << QByteArray("ST,GS,+0001.234kg") << Weighs(S::Stable, "1.234", "kg");
        QTest::newRow("common: unstable net") << QByteArray("US,NT,+0001.100kg") << Weighs(S::Unstable, "1.100", "kg");
        QTest::newRow("common: spaces, grams") << QByteArray("ST,GS,+   1234 g") << Weighs(S::Stable, "1234", "g");
        QTest::newRow("common: negative") << QByteArray("ST,NT,-0000.120kg") << Weighs(S::Stable, "0.120", "kg", true);
        // A minus on zero is not reported as negative.
        QTest::newRow("common: zero with a minus") << QByteArray("ST,GS,-0000.000kg") << Weighs(S::Stable, "0.000", "kg");
        QTest::newRow("common: upper-case unit") << QByteArray("ST,GS,+0012.5KG") << Weighs(S::Stable, "12.5", "kg");
        // In overload the number is ignored, and weight and unit stay empty.
        QTest::newRow("common: overload, any number") << QByteArray("OL,GS,+9999.999kg") << Weighs(S::Overload, "", "");
        QTest::newRow("common: overload, no number") << QByteArray("OL,GS,") << Weighs(S::Overload, "", "");
        QTest::newRow("common: cut short") << QByteArray("ST,GS,+0001.2") << kNone;
        QTest::newRow("common: cut at the front") << QByteArray(",GS,+0001.234kg") << kNone;
        QTest::newRow("common: unknown state") << QByteArray("XX,GS,+0001.234kg") << kNone;
        // A pound unit gives no reading.
        QTest::newRow("common: pounds") << QByteArray("ST,GS,+0002.720lb") << kNone;
        QTest::newRow("MT-SICS: stable") << QByteArray("S S      1.234 kg") << Weighs(S::Stable, "1.234", "kg");
        QTest::newRow("MT-SICS: dynamic") << QByteArray("S D      1.230 kg") << Weighs(S::Unstable, "1.230", "kg");
        QTest::newRow("MT-SICS: negative grams") << QByteArray("S S     -12.5 g") << Weighs(S::Stable, "12.5", "g", true);
        QTest::newRow("MT-SICS: over its range") << QByteArray("S +") << Weighs(S::Overload, "", "");
        QTest::newRow("MT-SICS: under its range") << QByteArray("S -") << Weighs(S::Underload, "", "");
        QTest::newRow("MT-SICS: not executable") << QByteArray("S I") << kNone;
        QTest::newRow("MT-SICS: error") << QByteArray("ES") << kNone;
        // Plain lines are read as Unstable with Plain set, since the line carries no stability;
        // TPlainSettle judges that.
        QTest::newRow("plain") << QByteArray("  1.234 kg") << Weighs(S::Unstable, "1.234", "kg", false, true);
        QTest::newRow("plain: sign, no space") << QByteArray("+00250g") << Weighs(S::Unstable, "250", "g", false, true);
        QTest::newRow("plain: no unit") << QByteArray("1.234") << kNone;
        QTest::newRow("noise: bytes that are no text") << QByteArray("\xff\xfe\x01 1.234 kg") << kNone;
        // One stray control byte rejects a line that is otherwise valid.
        QTest::newRow("noise: a control byte") << QByteArray("ST,GS,+0001.234kg\x07") << kNone;
        QTest::newRow("noise: text") << QByteArray("hello") << kNone;
        QTest::newRow("noise: two points") << QByteArray("1.2.3 kg") << kNone;
        QTest::newRow("empty") << QByteArray() << kNone;
    }
    void lines()
    {
        QFETCH(QByteArray, line);
        QFETCH(TScaleReading, reading);
        const std::optional<TScaleReading> read = ParseScaleLine(line);
        if (reading.Weight == QLatin1String("none")) {
            // The failure message shows the weight and unit that were parsed when none was
            // expected.
            QVERIFY2(!read, qPrintable(read ? read->Weight + read->Unit : QString()));
            return;
        }
        QVERIFY(read);
        QCOMPARE(int(read->State), int(reading.State));
        QCOMPARE(read->Weight, reading.Weight);
        QCOMPARE(read->Unit, reading.Unit);
        QCOMPARE(read->Negative, reading.Negative);
        QCOMPARE(read->Plain, reading.Plain);
    }

    // The decimal point moved, never a float's rounding.
    void units_data()
    {
        QTest::addColumn<QString>("weight");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("expected");
        QTest::newRow("kg as kg, its zeros kept") << "1.230" << "kg" << "kg" << "1.230";
        // Converting 1.235 kg to g moves the point three places right, giving 1235; 1.2 is padded
        // to 1200, and 0.0005 becomes 0.5.
        QTest::newRow("kg to g") << "1.235" << "kg" << "g" << "1235";
        QTest::newRow("kg to g, fewer decimals") << "1.2" << "kg" << "g" << "1200";
        QTest::newRow("kg to g, more decimals") << "0.0005" << "kg" << "g" << "0.5";
        QTest::newRow("kg to g, whole") << "12" << "kg" << "g" << "12000";
        // Converting 0.000 kg gives a plain 0.
        QTest::newRow("kg to g, zero") << "0.000" << "kg" << "g" << "0";
        QTest::newRow("g to kg") << "1235" << "g" << "kg" << "1.235";
        QTest::newRow("g to kg, small") << "5" << "g" << "kg" << "0.005";
        QTest::newRow("g to kg, decimals") << "1234.5" << "g" << "kg" << "1.2345";
        // Going to kg keeps at least three decimals, so 150000 g is 150.000 and 5 g is 0.005.
        QTest::newRow("g to kg, heavy") << "150000" << "g" << "kg" << "150.000";
    }
    void units()
    {
        QFETCH(QString, weight);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, expected);
        // A stable, positive reading carries each row's weight and unit.
        QCOMPARE(WeightIn({TScaleState::Stable, false, weight, from, false}, to), expected);
    }

    // Three of the same weight within a second settle it; another weight, or too slow, does not.
    void plainNumbersSettle()
    {
        // a and b differ by 2 g, so they count as different weights.
        const TScaleReading a = *ParseScaleLine("1.234 kg"), b = *ParseScaleLine("1.236 kg");
        TPlainSettle settle;
        QVERIFY(!settle.Add(a, 0));
        QVERIFY(!settle.Add(a, 300));
        // The third a, 600 ms after the first, settles it.
        QVERIFY(settle.Add(a, 600));
        QVERIFY(settle.Add(a, 900));                    // stays settled while it repeats
        // A different weight starts the count again from b's first reading.
        QVERIFY(!settle.Add(b, 1000));
        QVERIFY(!settle.Add(b, 1500));
        QVERIFY(!settle.Add(b, 2100));                   // three, but over 1.1 s
        QVERIFY(settle.Add(b, 2400));                    // the last three within 0.9 s
        // Clear drops the history, so the next b is a first reading again.
        settle.Clear();
        QVERIFY(!settle.Add(b, 2500));
    }
};

QTEST_GUILESS_MAIN(ScaleReadingsTest)
#include "scale_readings_test.moc"
