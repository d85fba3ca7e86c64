#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "networks.h"

namespace {

// Runs a command to its end and returns what it printed.
QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The X window with exactly this title, once it exists.
QString FindWindow(const QString& title, int timeoutMs = 30000)
{
    QString id;
    QElapsedTimer clock;
    clock.start();
    while (id.isEmpty() && clock.elapsed() < timeoutMs) {
        id = Run("xdotool", {"search", "--name", "^" + QRegularExpression::escape(title) + "$"}).section('\n', 0, 0);
        if (id.isEmpty())
            QTest::qWait(200);
    }
    return id;
}

QString WindowTitle(const QString& id)
{
    // _NET_WM_NAME(UTF8_STRING) = "QuorvelERP"
    const QString line = Run("xprop", {"-id", id, "_NET_WM_NAME"});
    return line.section(" = ", 1).remove(0, 1).chopped(1);
}

} // namespace

// The client as a user starts it, on a real X server.
class StartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server: scripts/test provides one");
    }

    void failureEndsStartUpWithTheErrorBox()
    {
        QProcess client;
        client.start(PROBE_PATH, {"http://127.0.0.1:9/", "--fail-start"});
        QVERIFY(client.waitForStarted());
        const QString box = FindWindow("Application Error");
        QVERIFY2(!box.isEmpty(), "no \"Application Error\" window");
        QCOMPARE(WindowTitle(box), QStringLiteral("Application Error"));
        // The event loop never started: the main window does not exist.
        QVERIFY(Run("xdotool", {"search", "--name", "^QuorvelERP$"}).isEmpty());
        Run("xdotool", {"windowfocus", "--sync", box});
        Run("xdotool", {"key", "Return"});
        QVERIFY(client.waitForFinished(10000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 1);
        QVERIFY2(client.readAllStandardError().contains("EOSError: System Error.  Code: 13.\nPermission denied"),
                 "the error's kind and message");
    }

    void opensTheDemoSiteSignedIn()
    {
        QProcess site;
        site.start(DEMO_SITE_PATH, {"0"});
        QVERIFY(site.waitForReadyRead(10000));
        const QString url = QString::fromUtf8(site.readLine()).trimmed().section(' ', -1);
        QVERIFY2(url.startsWith("http://127.0.0.1:"), qPrintable(url));

        QProcess client;
        client.start(PROBE_PATH, {url});
        QVERIFY(client.waitForStarted());
        QString log;
        QElapsedTimer clock;
        clock.start();
        while (!log.contains("ready ") && clock.elapsed() < 60000) {
            site.waitForReadyRead(500);
            log += QString::fromUtf8(site.readAll());
        }
        // One sign-in with this machine's address, then the start page, which reports itself loaded.
        const QString mac = QString::fromStdString(GetSignInMacAddress());
        const auto signIn = QRegularExpression("sign-in mac=(\\S*) sjnumber=(\\d+)").match(log);
        QVERIFY2(signIn.hasMatch(), qPrintable(log));
        QCOMPARE(signIn.captured(1), mac);
        QVERIFY2(log.contains("start-page sjnumber=" + signIn.captured(2)), qPrintable(log));
        QVERIFY2(log.contains("ready sjnumber=" + signIn.captured(2)), qPrintable(log));
        QCOMPARE(log.count("sign-in "), 1);

        // The title bar reads exactly the program's name.
        const QString window = FindWindow("QuorvelERP");
        QVERIFY(!window.isEmpty());
        QCOMPARE(WindowTitle(window), QStringLiteral("QuorvelERP"));

        // A second start brings the running client forward and leaves at once, without signing in.
        QProcess second;
        second.start(PROBE_PATH, {url});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        site.waitForReadyRead(1000);
        log += QString::fromUtf8(site.readAll());
        QCOMPARE(log.count("sign-in "), 1);
        QCOMPARE(client.state(), QProcess::Running);

        client.terminate();
        client.waitForFinished(10000);
        site.terminate();
        site.waitForFinished(10000);

        // The administrator's line about the sign-in: in the journal where one runs, else on stderr.
        const QString expected = "sign-in answered: HTTP 302 after ";
        const QString details = QStringLiteral("; address %1, session %2").arg(mac, signIn.captured(2));
        QString events = QString::fromUtf8(client.readAllStandardError());
        if (QFile::exists("/run/systemd/journal/socket") && !QStandardPaths::findExecutable("journalctl").isEmpty())
            events += Run("journalctl", {"-t", "quorvel-erp", "--since", "-5min", "-o", "cat"});
        QVERIFY2(events.contains(expected) && events.contains(details), qPrintable(events));
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
