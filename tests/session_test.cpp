/*
 * Checks how a session number is built and put into addresses. MakeSessionNumber writes the random
 * draw first, unpadded, then sixteen digits of the time: date, hour, minute, second and the minute
 * once more. A number is therefore 17 to 22 digits long. TSessionSource::DrawSessionRandom must
 * stay within 0 to 999998 and vary from call to call. SignInUrl and EntryUrl append their
 * parameters to the site address as given, with no percent-encoding.
 */
#include <QtTest>

#include "session.h"

class SessionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void number_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<int>("random");
        QTest::addColumn<QString>("number");
        const QDate march9(2024, 3, 9);
        // Traced: 42, then 20240309, 14, 07, 05 and the minute 07 again. Every time field is two
        // digits with zero padding, and only the random part has no fixed width.
        QTest::newRow("zero padding, minute twice") << QDateTime(march9, QTime(14, 7, 5)) << 42 << "422024030914070507";
        QTest::newRow("R = 0: 17 digits") << QDateTime(march9, QTime(0, 0, 0)) << 0 << "02024030900000000";
        QTest::newRow("R = 999998: 22 digits")
            << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)) << 999998 << "9999982026123123595959";
    }
    void number()
    {
        QFETCH(QDateTime, time);
        QFETCH(int, random);
        QFETCH(QString, number);
        QCOMPARE(MakeSessionNumber(time, random), number);
    }

    void drawIsInRangeAndVaries()
    {
        QSet<int> seen;
        for (int i = 0; i < 200; ++i) {
            const int r = TSessionSource::DrawSessionRandom();
            QVERIFY(r >= 0 && r <= 999998);
            seen.insert(r);
        }
        // At least 101 distinct values among 200 draws, so a source stuck on a few values fails.
        QVERIFY(seen.size() > 100);
    }

    void defaultSourceHasTheForm()
    {
        const QString number = MakeSessionNumber(TSessionSource{});
        QVERIFY(number.size() >= 17 && number.size() <= 22);
        // A random part of 0, or 1 to 6 digits with no leading zero, then exactly sixteen digits
        // of time.
        QVERIFY(QRegularExpression(QStringLiteral("^(0|[1-9][0-9]{0,5})[0-9]{16}$")).match(number).hasMatch());
        // In a tail such as 14070507 the last pair and the pair six from the end both read 07, the
        // minute.
        QCOMPARE(number.right(2), number.mid(number.size() - 6, 2));  // the minute twice
    }

    void urlsAreNotEncoded()
    {
        // The parameters are appended as given, straight after the site address's own trailing
        // slash.
        QCOMPARE(SignInUrl("http://erp.example.com/", "00-1A-2B-3C-4D-5E", "123"),
                 QStringLiteral("http://erp.example.com/login_mac?mac=00-1A-2B-3C-4D-5E&sjnumber=123"));
        // An empty address part still yields its parameter name with nothing after the equals
        // sign.
        QCOMPARE(SignInUrl("http://erp.example.com/", "", "123"),
                 QStringLiteral("http://erp.example.com/login_mac?mac=&sjnumber=123"));
        QCOMPARE(EntryUrl("http://erp.example.com/", "123"), QStringLiteral("http://erp.example.com/?sjnumber=123"));
    }
};

QTEST_GUILESS_MAIN(SessionTest)
#include "session_test.moc"
