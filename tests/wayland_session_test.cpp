#include <QtTest>

#include "demo_site.h"
#include "wayland_session.h"

// The client as shipped on a Wayland session as a new workstation has it: sway (headless) with
// XWayland beside it, fcitx5's pinyin through the client's Qt module, no QT_QPA_PLATFORM, the
// client run as the session's user; keys and the pointer from devices of the test's own.
class WaylandSessionTest : public QObject {
    Q_OBJECT

    TDemoSite FSite;
    TWaylandSession FSession;
    QProcess FClient;

    // Waits for the demo site to have looked up `code` (its scan page does at each Enter).
    bool LookedUp(const QString& code, int ms = 5000) { return FSite.WaitFor(QStringLiteral("scan-lookup code=%1\n").arg(code), ms); }

    // The codes the site looked up since its log was `from` long.
    QStringList LookupsSince(qsizetype from)
    {
        QStringList codes;
        for (const QString& line : FSite.ReadLog().mid(from).split(u'\n'))
            if (line.startsWith(QStringLiteral("scan-lookup code=")))
                codes << line.section(u'=', 1);
        return codes;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(FSession.Start(), qPrintable(FSession.Error));
        QVERIFY(FSite.Start({QStringLiteral("--entry=/scan.html")}));
        QProcessEnvironment environment = FSession.Environment();
        environment.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("fcitx"));  // as im-config sets it
        FClient.setProcessEnvironment(environment);
        FClient.setProcessChannelMode(QProcess::ForwardedChannels);
        FSession.Launch(FClient, QStringLiteral(PROBE_PATH), {FSite.Url});
        QVERIFY(FSite.WaitFor(QStringLiteral("start-page sjnumber="), 60000));
    }

    // Qt's Wayland platform, the output filled, the keyboard's focus.
    void startsOnWayland()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!FSession.Windows().isEmpty(), 20000);
        const TWaylandSession::TWindow window = FSession.Windows().first();
        QCOMPARE(window.Name, QStringLiteral("QuorvelERP"));
        QCOMPARE(window.Shell, QStringLiteral("xdg_shell"));
        QVERIFY(window.Focused);
        QVERIFY2(window.Rect.width() >= 1600 && window.Rect.height() >= 950, qPrintable(QStringLiteral("%1x%2").arg(window.Rect.width()).arg(window.Rect.height())));
    }

    // With pinyin on, a person's nihao and space give 你好; a scanner's three codes at 6 ms a
    // key, each with Return, arrive whole, in order. When wl-input itself was held up mid-code
    // (the machine, not a scanner), that code is typed again.
    void scannerWithPinyin()
    {
        // The field clicked, as a person does (where the scan page has it on a 1600x1000 output),
        // then pinyin on with the key a person uses (the field's input context may still be coming).
        for (const char* step : {"move 227 216", "sleep 100", "move 230 216", "sleep 200", "click"})
            QCOMPARE(FSession.Input(QLatin1String(step)), QStringLiteral("ok"));
        QElapsedTimer clock;
        clock.start();
        while (FSession.Run(QStringLiteral("fcitx5-remote"), {}) != QStringLiteral("2") && clock.elapsed() < 15000) {
            FSession.Input(QStringLiteral("key ctrl+space"));
            QTest::qWait(500);
        }
        QCOMPARE(FSession.Run(QStringLiteral("fcitx5-remote"), {}), QStringLiteral("2"));

        QCOMPARE(FSession.Input(QStringLiteral("type 150 nihao")), QStringLiteral("ok"));
        QTest::qWait(300);
        QCOMPARE(FSession.Input(QStringLiteral("key space")), QStringLiteral("ok"));
        QTest::qWait(300);
        QCOMPARE(FSession.Input(QStringLiteral("key Return")), QStringLiteral("ok"));
        QVERIFY2(LookedUp(QStringLiteral("你好")), qPrintable(FSite.ReadLog().right(500)));

        for (const QString& code : {QStringLiteral("WH01-ab12"), QStringLiteral("6901234567892"), QStringLiteral("SO-2026/0815.A")}) {
            for (int attempt = 0; attempt < 5; ++attempt) {
                const qsizetype from = FSite.ReadLog().size();
                const QString typed = FSession.Input(QStringLiteral("type 6 ") + code);
                QCOMPARE(FSession.Input(QStringLiteral("key Return")), QStringLiteral("ok"));
                QVERIFY(typed.startsWith(QStringLiteral("ok")));
                QTRY_VERIFY_WITH_TIMEOUT(!LookupsSince(from).isEmpty(), 5000);
                QTest::qWait(300);
                if (typed != QStringLiteral("ok") && LookupsSince(from) != QStringList{code}) {
                    qInfo("wl-input was held up (%s): typed again", qPrintable(typed));
                    FSession.Input(QStringLiteral("key Escape"));
                    continue;
                }
                QCOMPARE(LookupsSince(from), QStringList{code});
                break;
            }
        }
    }

    void cleanupTestCase()
    {
        FClient.terminate();
        FClient.waitForFinished(10000);
    }
};

QTEST_GUILESS_MAIN(WaylandSessionTest)
#include "wayland_session_test.moc"
