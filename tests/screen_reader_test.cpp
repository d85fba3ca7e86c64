#include <QtTest>

#include "atspi_reader.h"
#include "demo_site.h"
#include "desktop_session.h"
#include "engine_hardening.h"
#include "settings_folder.h"

// What a person hears with Orca itself, started before the client as a desktop starts it: the
// client as shipped on a session of the test's own (DESKTOP_SESSION_KIND: "wayland" or "x11")
// with AT-SPI's registry, real keys and pointer, and what Orca speaks read from its debug log
// (its SPEECH OUTPUT lines, written whether or not a speech server answers). Orca speaks in
// C.UTF-8, so its own words (roles, keys) are English; the page's are the page's.
class ScreenReaderTest : public QObject {
    Q_OBJECT

    TDemoSite FSite;
    TDesktopSession FSession{qEnvironmentVariable("DESKTOP_SESSION_KIND") == QLatin1String("x11") ? TDesktopSession::TKind::X11
                                                                                              : TDesktopSession::TKind::Wayland,
                             true};
    QProcess FOrca;
    QProcess FClient;
    TAtspiReader FReader;
    QTemporaryDir FSettings;
    QString FLog;                                        // Orca's debug log
    qsizetype FSpoken = 0;                               // what of it was heard before

    // What Orca said since the last look, an utterance a line.
    QStringList Spoken()
    {
        QFile file(FLog);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // An utterance may hold line breaks (a message's lines); it ends with its quote before
        // the voice ({...}) or before the log's next line (a time, an indented detail).
        static const QRegularExpression said(QStringLiteral("SPEECH OUTPUT: '(.*?)'(?=[ \\t]*\\{|[ \\t]*(\\n\\d\\d:\\d\\d:|\\n[ \\t]|\\n?\\z))"),
                                             QRegularExpression::DotMatchesEverythingOption);
        QStringList all;
        for (QRegularExpressionMatchIterator it = said.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();)
            all << it.next().captured(1).trimmed();
        const QStringList heard = all.mid(FSpoken);
        FSpoken = all.size();
        return heard;
    }

    // Waits until Orca says something `what` matches; what it said meanwhile in `heard`.
    bool Says(const QRegularExpression& what, QStringList* heard, int ms = 90000)
    {
        QElapsedTimer clock;
        clock.start();
        do {
            for (const QString& utterance : Spoken()) {
                *heard << utterance;
                if (what.match(utterance).hasMatch())
                    return true;
            }
            QTest::qWait(200);
        } while (clock.elapsed() < ms);
        return false;
    }

    // A person acts once Orca has done with what came before: until its log has not grown for a
    // second (a loaded machine's Orca lags seconds behind the client's events, and of two focus
    // events waiting in its queue it takes the later alone).
    void WaitUntilOrcaIsDone()
    {
        QElapsedTimer clock;
        clock.start();
        for (qint64 before = -1; clock.elapsed() < 20000;) {
            const qint64 now = QFileInfo(FLog).size();
            if (now == before)
                return;
            before = now;
            QTest::qWait(1000);
        }
    }

    bool Act(const QString& action)
    {
        const QString command = action.section(u' ', 0, 0), what = action.section(u' ', 1);
        if (command == QLatin1String("click")) {
            // The link, once the page's tree shows it (a loaded machine builds it late).
            std::optional<QPoint> where;
            QElapsedTimer clock;
            clock.start();
            while (!(where = FReader.Where(QStringLiteral("link"), what)) && clock.elapsed() < 20000)
                QTest::qWait(500);
            if (!where)
                return false;
            if (FSession.Kind() == TDesktopSession::TKind::Wayland)
                return FSession.ClickAt(FSession.ContentOrigin() + *where);
            // On X, Orca takes a button's press as a silent move to whichever window is active
            // when it gets to the press: lagging behind, it finds there the site's dialog that the
            // click opened, whose own activation then says nothing (Orca 43's race, seen on loaded
            // machines). The button is let go once Orca has had the press. (A Wayland compositor
            // tells Orca of no pointer buttons.)
            if (!FSession.PointAt(FSession.ContentOrigin() + *where) || FSession.Input(QStringLiteral("press")) != QLatin1String("ok"))
                return false;
            WaitUntilOrcaIsDone();
            return FSession.Input(QStringLiteral("release")) == QLatin1String("ok");
        }
        if (command == QLatin1String("type"))                 // "ok", or "ok late MS" on a loaded machine
            return FSession.Input(QStringLiteral("type 150 ") + what).startsWith(QLatin1String("ok"));
        return command.isEmpty() || FSession.Input(action) == QLatin1String("ok");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(FSession.Start(), qPrintable(FSession.Error));
        QVERIFY(FSite.Start());
        QVERIFY(TDesktopSession::WriteClientSettings(FSettings.path()));
        // Orca first, as a desktop starts it; it turns AT-SPI's screen reader status on. No
        // speech server is started for it (SPEECHD_CMD): one would outlive the test.
        QProcessEnvironment orca = FSession.Environment();
        orca.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        orca.remove(QStringLiteral("LANGUAGE"));
        orca.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        orca.insert(QStringLiteral("SPEECHD_CMD"), QStringLiteral("/bin/false"));
        const QString home = orca.value(QStringLiteral("HOME"));
        FLog = home + QStringLiteral("/orca.log");
        // Orca's own hook for a user's code, run as it starts: its debug log is written a line
        // at a time, so that what it said is there as soon as it said it (not when 8 KB more is).
        QString folder = home;
        for (const char* part : {"/.local", "/share", "/orca"}) {
            folder += QLatin1String(part);
            QVERIFY(QFileInfo::exists(folder) || (QDir().mkdir(folder) && TDesktopSession::GiveToSessionUser(folder)));
        }
        QFile hook(folder + QStringLiteral("/orca-customizations.py"));
        QVERIFY(hook.open(QIODevice::WriteOnly) &&
                hook.write("from orca import debug\nif debug.debugFile:\n    debug.debugFile.reconfigure(line_buffering=True)\n") > 0);
        hook.close();
        FOrca.setProcessEnvironment(orca);
        FOrca.setProcessChannelMode(QProcess::MergedChannels);
        // Orca allows one of itself a user on the machine (it looks for its process's name);
        // --replace would kill the other, the user's own too: the tests that run it take turns.
        FSession.Launch(FOrca, QStringLiteral("orca"), {QStringLiteral("--debug-file=") + FLog});
        const auto orcaUp = [this] {
            QFile file(FLog);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("SCRIPT MANAGER: Activated");
        };
        QTRY_VERIFY2_WITH_TIMEOUT(orcaUp(), qPrintable(QString::fromUtf8(FOrca.readAll().right(3000))), 180000);
        QVERIFY(FSession.StartClient(FClient, QStringLiteral(PROBE_PATH), {FSite.Url, "--settings=" + FSettings.path()}));
        QVERIFY(FSite.WaitFor(QStringLiteral("ready sjnumber="), 60000));
        QVERIFY(FReader.Start(FSession, FClient.processId()));
    }

    // One visit, in order: each action and what Orca must say after it (a pattern one of its
    // utterances matches).
    void whatIsHeard_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("heard");
        QTest::newRow("the page as it loads") << QString() << QStringLiteral("^QuorvelERP document");
        QTest::newRow("the site's question") << QStringLiteral("click 作废一张单据（网站的确认对话框）") << QStringLiteral("确定要作废这张单据吗？");
        QTest::newRow("Esc: back on the link") << QStringLiteral("key Escape") << QStringLiteral("^作废一张单据（网站的确认对话框） link");
        QTest::newRow("a refused window's notice") << QStringLiteral("click 系统公告（新窗口，客户端会阻止）") << QStringLiteral("已阻止打开新窗口");
        QTest::newRow("a download's save dialog") << QStringLiteral("click 全年凭证归档（40 MB，慢速下载，可观察进度窗口）")
                                                 << QStringLiteral("全年凭证归档\\.zip");
        QTest::newRow("saved: the end message") << QStringLiteral("key Return") << QStringLiteral("文件下载完成");
        QTest::newRow("its OK: back on the link") << QStringLiteral("key Return")
                                                 << QStringLiteral("^全年凭证归档（40 MB，慢速下载，可观察进度窗口） link");
        // A page opened by a link: its title is told as the first page's is, but Orca 43 says it
        // only when it has caught up with the client's events by then: of two focus events
        // waiting in its queue it takes the later alone, and it fails on a predecessor that has
        // gone (the clicked link). On a loaded machine it often says nothing; nothing is asserted.
        QTest::newRow("a form's page") << QStringLiteral("click 新建销售订单（未保存时关闭窗口会先询问）") << QString();
        QTest::newRow("Tab into its field: the label") << QStringLiteral("key Tab") << QStringLiteral("^客户 text");
        QTest::newRow("typing in it: echoed") << QStringLiteral("type ab") << QStringLiteral("^b$");
        QTest::newRow("Tab to a number field") << QStringLiteral("key Tab") << QStringLiteral("^数量 ");
        QTest::newRow("Tab to the button") << QStringLiteral("key Tab") << QStringLiteral("^保存 (push )?button");
    }
    void whatIsHeard()
    {
        QFETCH(QString, action);
        QFETCH(QString, heard);
        if (!action.isEmpty()) {
            WaitUntilOrcaIsDone();
            Spoken();                                    // what came before
        }
        QVERIFY2(Act(action), qPrintable(action));
        if (heard.isEmpty())
            return;
        QStringList said;
        QVERIFY2(Says(QRegularExpression(heard), &said), qPrintable(QStringLiteral("Orca said: ") + said.join(QStringLiteral(" | "))));
    }

    void cleanupTestCase()
    {
        FReader.Stop();
        FClient.terminate();
        FClient.waitForFinished(10000);
        FOrca.terminate();
        FOrca.waitForFinished(10000);
        // Orca's whole log, for whoever looks into what it said and why.
        const QString kept = QDir::temp().filePath(QStringLiteral("orca-%1.log").arg(qEnvironmentVariable("DESKTOP_SESSION_KIND")));
        QFile::remove(kept);
        QFile::copy(FLog, kept);
    }
};

QTEST_GUILESS_MAIN(ScreenReaderTest)
#include "screen_reader_test.moc"
