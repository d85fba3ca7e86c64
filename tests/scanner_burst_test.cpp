#include <QtTest>
#include <optional>

#include "scanner_burst.h"

// A scanner's burst told from a person's typing by the keys' times alone: the times judged, then
// strokes in, verdicts out, as the client's key path acts on them (a stroke after Release or
// Deliver is taken again).
class ScannerBurstTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The times strokes are judged by: "TIME@ARRIVED" per key, the key's own time (0 for none)
    // and when it reached the client; the gaps judged between them.
    void keyClock_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("gaps");
        QTest::newRow("own times, whenever they arrive") << "1000@50 1006@51 1012@90 1400@91" << "6 6 388";
        QTest::newRow("none given: arrival") << "0@500 0@506 0@512 0@900" << "6 6 388";
        QTest::newRow("the same time again: the same millisecond") << "700@10 700@14 700@40 703@41" << "0 0 3";
        QTest::newRow("an earlier time: arrival") << "900@10 850@16 905@30" << "6 5";
        QTest::newRow("own times across the wrap") << "4294967290@0 4294967294@1 2@2" << "4 4";
        QTest::newRow("none given, arriving together") << "0@500 0@500 0@500" << "0 0";
    }
    void keyClock()
    {
        QFETCH(QString, keys);
        QFETCH(QString, gaps);
        TKeyClock clock;
        QStringList got;
        std::optional<quint32> last;
        for (const QString& key : keys.split(u' ')) {
            const quint32 judged = clock.Judge(key.section(u'@', 0, 0).toUInt(), key.section(u'@', 1).toLongLong());
            if (last)
                got << QString::number(judged - *last);
            last = judged;
        }
        QCOMPARE(got.join(u' '), gaps);
    }

    void verdicts_data()
    {
        QTest::addColumn<int>("gap");
        // Strokes: TIME ROLE CODE +/- (role T text, S shift, M modifier, E end, O other);
        // "pause" is a pause longer than the gap; "prefixN" the prefix key N.
        QTest::addColumn<QString>("strokes");
        // One letter a verdict: P pass, H hold, R release, D deliver, E end, S swallow.
        QTest::addColumn<QString>("verdicts");
        QTest::newRow("a scanner's burst, 2 ms a stroke, then Enter") << 15 << "0T1+ 1T1- 2T2+ 3T2- 4T3+ 5T3- 6T4+ 7T4- 8E9+ 9E9-" << "HHHHHHHHES";
        QTest::newRow("capitals with Shift") << 15 << "0S50+ 1T25+ 2T25- 3S50- 4T3+ 5T3- 6T4+ 7T4- 8T5+ 9E9+ 10T5- 11E9-" << "HHHHHHHHHESS";
        QTest::newRow("each stroke just in time") << 15 << "0T1+ 15T2+ 30T3+ 45T4+ 60E9+" << "HHHHE";
        QTest::newRow("one stroke late: a person's") << 15 << "0T1+ 16T2+ pause" << "HRHR";
        QTest::newRow("a person at 150 ms") << 15 << "0T1+ 40T1- 150T2+ 190T2- pause" << "HHRHHR";
        QTest::newRow("a person's key let go after the pause") << 15 << "0T1+ pause 90T1-" << "HRP";
        QTest::newRow("two keys rolled 5 ms apart") << 15 << "0T1+ 5T2+ pause" << "HHR";
        QTest::newRow("three keys and Enter: no scan") << 15 << "0T1+ 5T2+ 10T3+ 15E9+" << "HHHRP";
        QTest::newRow("four keys and no end key") << 15 << "0T1+ 2T2+ 4T3+ 6T4+ pause" << "HHHHD";
        QTest::newRow("a scan, then a person's key") << 15 << "0T1+ 2T2+ 4T3+ 6T4+ 100T5+ pause" << "HHHHDHR";
        // A burst that no end key ends: its last key let go just before the gap, just after it, or
        // after the pause; a busy server's strokes a little late once the keys are a scan.
        QTest::newRow("the last key let go just in time") << 15 << "0T1+ 2T2+ 4T3+ 6T4+ 21T4- pause" << "HHHHHD";
        QTest::newRow("the last key let go just after the gap") << 15 << "0T1+ 2T2+ 4T3+ 6T4+ 22T4- pause" << "HHHHHD";
        QTest::newRow("the first key held long") << 15 << "0T1+ 17T1- 19T2+ 20T2- 22T3+ 23T3- 25T4+ 26T4- 28E9+" << "HHHHHHHHE";
        QTest::newRow("a scan's last key late") << 15 << "0T1+ 1T1- 2T2+ 3T2- 4T3+ 5T3- 6T4+ 7T4- 30T5+ 31T5- pause" << "HHHHHHHHHHD";
        QTest::newRow("a scan's end key late") << 15 << "0T1+ 1T1- 2T2+ 3T2- 4T3+ 5T3- 6T4+ 7T4- 47E9+ 50E9-" << "HHHHHHHHES";
        QTest::newRow("the end key after the scan's slack: a person's") << 15 << "0T1+ 1T1- 2T2+ 3T2- 4T3+ 5T3- 6T4+ 7T4- 48E9+ 60E9-"
                                                                         << "HHHHHHHHDPP";
        QTest::newRow("no slack before the keys are a scan") << 15 << "0T1+ 1T1- 2T2+ 3T2- 4T3+ 5T3- 30T4+ pause" << "HHHHHHRHR";
        QTest::newRow("releases after the scan was typed") << 15 << "0T1+ 2T2+ 4T3+ 6T4+ pause 30T4- 31T1- 40T1-" << "HHHHDSSP";
        QTest::newRow("keys right behind a person's go the usual way") << 15 << "0T1+ 1T1- 2O7+ 3O7- 4T2+ 5T3+ 6T4+ 7T5+ 8E9+ 30T6+"
                                                                        << "HHRPPPPPPPH";
        // "a": the stroke's time is when it reached the client (it came with none).
        QTest::newRow("keys without a time, in batches: a scan") << 15 << "0T1+a 1T1-a 26T2+a 27T2-a 28T3+a 55T4+a 56E9+a" << "HHHHHHE";
        QTest::newRow("the same, with their own times: a person's") << 15 << "0T1+ 1T1- 26T2+ pause" << "HHRHR";
        QTest::newRow("a person's keys without a time: a person's") << 15 << "0T1+a 150T2+a 300T3+a 450T4+a pause" << "HRHRHRHR";
        QTest::newRow("a burst right behind a person's Enter") << 15 << "0E9+ 5E9- 8T1+ 9T1- 10T2+ 12T3+ 14T4+ 16E9+" << "PPHHHHHE";
        QTest::newRow("a burst right behind a person's key") << 15 << "0T1+ 5T1- pause 8T2+ 10T3+ 12T4+ 14T5+ 16E9+" << "HHRPPPPP";
        QTest::newRow("Ctrl+key in a burst: a person's") << 15 << "0T1+ 2O7+" << "HRP";
        QTest::newRow("a modifier let go in a burst") << 15 << "0T1+ 1M64- 2T2+ 3T3+ 4T4+ 5E9+" << "HHHHHE";
        QTest::newRow("a modifier pressed in a burst") << 15 << "0T1+ 1M64+" << "HRP";
        QTest::newRow("Enter's release alone") << 15 << "0E9-" << "P";
        QTest::newRow("the server's clock wraps") << 15 << "4294967290T1+ 4294967294T2+ 2T3+ 6T4+ 10E9+" << "HHHHE";
        QTest::newRow("recognition off") << 0 << "0T1+ 1T2+ 2T3+ 3T4+ 4E9+" << "PPPPP";
        QTest::newRow("after a prefix, slow keys") << 15 << "prefix70 1O70- 20T1+ 40T1- 60T2+ 400E9+ 401E9-" << "SHHHES";
        QTest::newRow("after a prefix, recognition off") << 0 << "prefix70 20T1+ 40T1- 60E9+" << "HHE";
        QTest::newRow("after a prefix, a pause") << 15 << "prefix70 20T1+ pause 700T2+" << "HDH";
    }

    void verdicts()
    {
        QFETCH(int, gap);
        QFETCH(QString, strokes);
        QFETCH(QString, verdicts);
        TScannerBurst burst{std::chrono::milliseconds(gap)};
        const QString letters = QStringLiteral("PHRDES");
        QString got;
        static const QRegularExpression form(QStringLiteral("^(\\d+)([TSMEO])(\\d+)([+-])(a?)$"));
        for (const QString& token : strokes.split(u' ')) {
            if (token == QStringLiteral("pause")) {
                got += letters[int(burst.Pause())];
                continue;
            }
            if (token.startsWith(QStringLiteral("prefix"))) {
                burst.StartScan(quint8(token.mid(6).toInt()));
                continue;
            }
            const QRegularExpressionMatch match = form.match(token);
            QVERIFY2(match.hasMatch(), qPrintable(token));
            const TKeyRole role = match.captured(2) == u'T'                                ? TKeyRole::Text
                                : match.captured(2) == u'S'                              ? TKeyRole::Shift
                                : match.captured(2) == u'M'                              ? TKeyRole::Modifier
                                : match.captured(2) == u'E'                              ? TKeyRole::End
                                                                                         : TKeyRole::Other;
            const TKeyStroke stroke{match.captured(1).toUInt(), quint8(match.captured(3).toUInt()), role, match.captured(4) == u'+',
                                    !match.captured(5).isEmpty()};
            TScannerBurst::TVerdict verdict;
            do {
                verdict = burst.Take(stroke);
                got += letters[int(verdict)];
            } while (verdict == TScannerBurst::TVerdict::Release || verdict == TScannerBurst::TVerdict::Deliver);
        }
        QCOMPARE(got, verdicts);
    }
};

QTEST_GUILESS_MAIN(ScannerBurstTest)
#include "scanner_burst_test.moc"
