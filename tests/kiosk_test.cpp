#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QtTest>
#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

#include "demo_site.h"
#include "kiosk.h"
#include "window_manager.h"

namespace {

// The client's main process: the supervisor's newest child (a crashed one may not be reaped
// yet), once there is one.
qint64 ClientOf(qint64 supervisor)
{
    return Run("pgrep", {"-n", "-P", QString::number(supervisor)}).toLongLong();
}

// The supervisor's next client, other than `previous`, once its window shows; 0 if none in `ms`.
qint64 NextClient(qint64 supervisor, qint64 previous, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        const qint64 client = ClientOf(supervisor);
        if (client > 0 && client != previous && !MainWindowOf(client).isEmpty())
            return client;
        QTest::qWait(50);
    }
    return 0;
}

// Seconds since boot, on the clock the kernel gives process start times by.
double BootSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// When process `pid` started, in seconds since boot; 0 when it is gone.
double StartedAt(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command's name (which may hold spaces), from the state on: the start
    // time is the 22nd field of the line, the 20th of these.
    const QStringList fields = QString::fromLatin1(stat.readAll()).section(u')', -1).trimmed().split(u' ');
    return fields.size() > 19 ? fields.at(19).toDouble() / double(sysconf(_SC_CLK_TCK)) : 0;
}

// Skips a test that needs the X server scripts/test provides.
#define NEEDS_DISPLAY()                                                                                                      \
    if (qEnvironmentVariableIsEmpty("DISPLAY"))                                                                              \
    QSKIP("needs an X server: scripts/test provides one")

// The engine's processes of a session whose runtime folder is `runtime` (they have the client's
// environment), wherever they were left: other tests' run beside.
int EngineProcesses(const QString& runtime)
{
    int count = 0;
    for (const QString& pid : Run("pgrep", {"-f", "QtWebEngineProcess"}).split(u'\n', Qt::SkipEmptyParts)) {
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains("XDG_RUNTIME_DIR=" + runtime.toLocal8Bit()))
            ++count;
    }
    return count;
}

// A kiosk session against the demo site: the test client as --kiosk, its site's log, its events.
struct TKioskRun {
    TDemoSite Site;
    QProcess Supervisor;
    QTemporaryDir Runtime;
    QString EventLog;

    bool Start()
    {
        if (!Site.Start())
            return false;
        Supervisor.setProcessEnvironment(DesktopSession(Runtime.path()));
        Supervisor.start(PROBE_PATH, {"--kiosk", Site.Url});
        return Supervisor.waitForStarted();
    }
    // The session numbers the site has seen signing in, in order.
    QStringList Sessions() { return Site.SignIns(); }
    // Whether the latest run that signed in, after `before` others did, has its start page.
    bool Loaded(int before)
    {
        const QStringList sessions = Sessions();
        return sessions.size() > before && Site.Log.contains("ready sjnumber=" + sessions.last());
    }
    QString Events()
    {
        EventLog += QString::fromUtf8(Supervisor.readAllStandardError());
        return EventLog;
    }
    ~TKioskRun()
    {
        if (Supervisor.state() != QProcess::NotRunning) {
            Supervisor.terminate();
            Supervisor.waitForFinished(15000);
        }
    }
};

} // namespace

// A terminal's session: the client started again whenever it stops by a fault.
class KioskTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void restartDelays_data()
    {
        QTest::addColumn<int>("last");
        QTest::addColumn<qint64>("ranForMs");
        QTest::addColumn<int>("next");
        QTest::newRow("first failure") << 0 << qint64(500) << 1;
        QTest::newRow("failing again soon") << 1 << qint64(3000) << 2;
        QTest::newRow("and again") << 8 << qint64(59999) << 16;
        QTest::newRow("at most 30 s") << 16 << qint64(1000) << 30;
        QTest::newRow("stays at 30 s") << 30 << qint64(1000) << 30;
        QTest::newRow("after a minute's run") << 30 << qint64(60000) << 1;
    }
    void restartDelays()
    {
        QFETCH(int, last);
        QFETCH(qint64, ranForMs);
        QFETCH(int, next);
        QCOMPARE(NextRestartDelay(last, ranForMs), next);
    }

    void endsInWords()
    {
        QCOMPARE(DescribeEnd(SIGSEGV), std::string("ended by signal 11 (Segmentation fault)"));  // a raw status: signalled
        QCOMPARE(DescribeEnd(1 << 8), std::string("ended with status 1"));
    }

    // Crashes bring the window back, as a new run each time, ever more slowly while they go on;
    // closing the window ends the session.
    void crashesBringTheClientBack()
    {
        NEEDS_DISPLAY();
        TKioskRun run;
        QVERIFY(run.Start());
        QTRY_VERIFY_WITH_TIMEOUT(run.Loaded(0), 30000);

        for (const int signal : {SIGSEGV, SIGKILL}) {
            const qint64 client = ClientOf(run.Supervisor.processId());
            QVERIFY(client > 0);
            ::kill(pid_t(client), signal);
            // The wait is the kiosk's own: from when the old client is gone (reaped; seen here a
            // poll later) to when the kernel started the new one. How long a dying client takes,
            // and a new one to show its window, is the machine's.
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(client)), 15000);
            const double gone = BootSeconds();
            qint64 next = 0;
            QTRY_VERIFY_WITH_TIMEOUT((next = ClientOf(run.Supervisor.processId())) > 0 && next != client, 10000);
            const double waited = StartedAt(next) - gone;
            const double delay = signal == SIGSEGV ? 1.0 : 2.0;
            // Its timer may fire late on a loaded machine, never early.
            QVERIFY2(waited >= delay - 0.2 && waited <= delay + 3.0, qPrintable(QString::number(waited)));
            QVERIFY2(NextClient(run.Supervisor.processId(), client, 20000) > 0, qPrintable(run.Events()));
            QTRY_VERIFY_WITH_TIMEOUT(run.Loaded(signal == SIGSEGV ? 1 : 2), 20000);
        }
        // Each run signed in anew, with a session number of its own.
        QTRY_COMPARE_WITH_TIMEOUT(run.Sessions().size(), 3, 10000);
        QCOMPARE(run.Sessions().removeDuplicates(), 0);

        // Three more crashes, each as soon as the client starts: the waits grow (4, 8, 16 s, checked
        // below from the supervisor's own lines). Each restart is waited for its delay and 30 s more:
        // a machine's time, not the kiosk's (seen: 22 s for the 4 s restart on Qt 6.8).
        // A client killed "as soon as it starts" may have signed in, and even loaded the site, on a
        // busy machine (each look for it takes a while there): the window closed below is the one
        // that signed in after the last kill.
        qsizetype signedInBeforeLastKill = 0;
        for (int crash = 0; crash < 3; ++crash) {
            const qint64 previous = ClientOf(run.Supervisor.processId());
            QVERIFY(previous > 0);
            signedInBeforeLastKill = run.Sessions().size();
            ::kill(pid_t(previous), SIGKILL);
            // Asked once a time: asked twice, the old client (a child until reaped) and then no
            // child at all would pass for a new one.
            qint64 next = 0;
            QTRY_VERIFY_WITH_TIMEOUT((next = ClientOf(run.Supervisor.processId())) > 0 && next != previous, (4 << crash) * 1000 + 30000);
        }
        const QString events = run.Events();
        QStringList delays;
        for (const auto& match : QRegularExpression("client ended by signal (\\d+) \\([^)]*\\); starting it again in (\\d+) s").globalMatch(events))
            delays.append(match.captured(1) + ':' + match.captured(2));
        QVERIFY2(delays == (QStringList{"11:1", "9:2", "9:4", "9:8", "9:16"}), qPrintable(delays.join(u' ') + "\n" + events));
        QVERIFY2(events.contains("client ended by signal 11 (Segmentation fault); starting it again in 1 s"), qPrintable(events));

        // The user closes the window once the site is in: the session ends, cleanly.
        QTRY_VERIFY_WITH_TIMEOUT(run.Loaded(int(signedInBeforeLastKill)), 40000);
        // Asked again while it lasts: on a busy machine a close sent on a connection that ended at
        // once could be lost (none of ten reached the client, which sat idle); each close now
        // waits for the server's answer before its connection ends.
        QStringList asked;
        for (int ask = 0; ask < 10 && run.Supervisor.state() != QProcess::NotRunning; ++ask) {
            const qint64 client = ClientOf(run.Supervisor.processId());
            const QString window = MainWindowOf(client);
            asked << QStringLiteral("%1 of %2").arg(window.isEmpty() ? QStringLiteral("(none)") : window).arg(client);
            SendDeleteWindow(window);
            run.Supervisor.waitForFinished(3000);
        }
        if (run.Supervisor.state() != QProcess::NotRunning)   // a failure's message is cut short: the whole story first
            // What the client is doing: its windows (a modal one would block a close) and what its
            // main thread waits in (its event loop, or elsewhere).
            qInfo("the supervisor:\n%s\nthe site's log ends:\n%s\nclosed: %s; the client's windows and main thread:\n%s", qPrintable(run.Events()),
                  qPrintable(run.Site.ReadLog().right(1500)), qPrintable(asked.join(QStringLiteral(", "))),
                  qPrintable(Run("sh", {"-c", "p=$1; for w in $(xdotool search --pid $p ''); do echo \"$w '$(xdotool getwindowname $w)' $(xwininfo -id $w | grep 'Map State')\"; done;"
                                              " for i in 1 2 3; do echo \"main thread: $(cut -d' ' -f3,14,15 /proc/$p/stat) $(cat /proc/$p/wchan)\"; sleep 1; done",
                                        "sh", QString::number(ClientOf(run.Supervisor.processId()))})));
        QVERIFY(run.Supervisor.state() == QProcess::NotRunning);
        QCOMPARE(run.Supervisor.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.Supervisor.exitCode(), 0);
        QVERIFY2(run.Events().contains("client closed; the kiosk session ends"), "no event");
    }

    // The end of the session (SIGTERM to the supervisor) ends the client first, and nothing stays.
    void stoppingTheSessionLeavesNothing()
    {
        NEEDS_DISPLAY();
        TKioskRun run;
        QVERIFY(run.Start());
        QTRY_VERIFY_WITH_TIMEOUT(run.Loaded(0), 30000);
        QVERIFY(EngineProcesses(run.Runtime.path()) > 0);
        run.Supervisor.terminate();
        QVERIFY(run.Supervisor.waitForFinished(15000));
        QCOMPARE(run.Supervisor.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(EngineProcesses(run.Runtime.path()), 0, 5000);
        QVERIFY(MainWindowOf().isEmpty());
        QCOMPARE(run.Sessions().size(), 1);
    }

    // The X server goes away under the client: it ends at once, and says it failed.
    void displayGoneEndsTheClient()
    {
        QProcess server;
        server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
        QVERIFY(server.waitForReadyRead(10000));
        const QString display = QString::fromLatin1(server.readLine()).trimmed();

        TDemoSite site;
        QVERIFY(site.Start());
        QTemporaryDir runtime;
        QProcessEnvironment environment = DesktopSession(runtime.path());
        environment.insert("DISPLAY", ":" + display);
        QProcess client;
        client.setProcessEnvironment(environment);
        client.start(PROBE_PATH, {site.Url});
        QVERIFY2(site.WaitFor("ready "), qPrintable(site.Log));

        server.kill();
        // It ends rather than waiting on a connection that is gone, which it would do forever.
        // How soon is the machine's: 50 ms on an idle one, 3.2 s among three other tests, 5.4 s
        // beside two busy loops as well.
        QVERIFY(client.waitForFinished(15000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QVERIFY(client.exitCode() != 0);
        server.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(KioskTest)
#include "kiosk_test.moc"
