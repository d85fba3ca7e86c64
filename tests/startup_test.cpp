#include <QProcess>
#include <unistd.h>
#include <QRegularExpression>
#include <QtTest>

#include <QTcpServer>
#include <QTcpSocket>

#include "application.h"
#include "demo_site.h"
#include "networks.h"
#include "settings_folder.h"

namespace {

// The X window with exactly this title, once it exists (a loaded machine may start the client
// slowly).
QString FindWindow(const QString& title, int timeoutMs = 90000)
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

// The administrator's events of the last minutes: the journal where one runs, plus `stderr`.
QString Events(const QString& stderrText)
{
    QString events = stderrText;
    if (QFile::exists("/run/systemd/journal/socket") && !QStandardPaths::findExecutable("journalctl").isEmpty())
        events += Run("journalctl", {"-t", "quorvel-erp", "--since", "-5min", "-o", "cat"});
    return events;
}

// Answers the start-up error box and returns what the client said on stderr, once it has ended.
QString AnswerErrorBox(QProcess& client)
{
    const QString box = FindWindow("Application Error");
    if (box.isEmpty())
        return QStringLiteral("no \"Application Error\" window; the client %1; it said: %2")
            .arg(client.state() == QProcess::NotRunning ? QStringLiteral("ended with %1").arg(client.exitCode()) : QStringLiteral("runs"),
                 QString::fromUtf8(client.readAllStandardError()));
    if (WindowTitle(box) != QStringLiteral("Application Error"))
        return QStringLiteral("the box's title bar reads ") + WindowTitle(box);
    // The event loop never started: the main window does not exist.
    if (!Run("xdotool", {"search", "--name", "^QuorvelERP$"}).isEmpty())
        return QStringLiteral("a main window beside the box");
    Run("xdotool", {"windowfocus", "--sync", box});
    Run("xdotool", {"key", "Return"});
    if (!client.waitForFinished(10000))
        return QStringLiteral("still running after the box was answered");
    return QString::fromUtf8(client.readAllStandardError());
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
        const QString said = AnswerErrorBox(client);
        QVERIFY2(said.contains("Application Error\nEOSError: System Error.  Code: 13.\nPermission denied"), qPrintable(said));
        // What was made before the failure goes in order: the pages before the site's profile.
        QVERIFY2(!said.contains("Release of profile requested"), qPrintable(said));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 1);
    }

    // Settings with a fault stop the start: the box names the file, the line and the fault,
    // so does the administrator's event, and nothing is sent anywhere.
    void badSettingsStopTheStart_data()
    {
        QTest::addColumn<TSettingsFiles>("files");
        QTest::addColumn<QString>("problem");  // F for the folder
        QTest::newRow("unknown key") << TSettingsFiles{{"client.conf", "# site\nSiteURL=http://erp.example.com/\n"}}
                                     << "F/client.conf:2: unknown key \"SiteURL\"";
        QTest::newRow("bad address") << TSettingsFiles{{"client.conf.d/10-site.conf", "SiteUrl=erp.example.com\n"}}
                                     << "F/client.conf.d/10-site.conf:1: SiteUrl is \"erp.example.com\": it must be the root";
        QTest::newRow("empty pattern list") << TSettingsFiles{{"client.conf", "DocumentLinkPatterns=\n"}}
                                            << "F/client.conf:1: DocumentLinkPatterns is \"\": it needs at least one pattern";
        QTest::newRow("unreadable file") << TSettingsFiles{{"client.conf.d/20-x.conf/", ""}}
                                         << "F/client.conf.d/20-x.conf: cannot be read: file to open is a directory";
        QTest::newRow("PEM file with no certificate")
            << TSettingsFiles{{"ca.pem", "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n"},
                     {"client.conf.d/30-ca.conf", "\n\nTrustedAuthorities=F/ca.pem\n"}}
            << "F/client.conf.d/30-ca.conf:3: TrustedAuthorities is \"F/ca.pem\": F/ca.pem holds no PEM certificate";
    }

    void badSettingsStopTheStart()
    {
        QFETCH(TSettingsFiles, files);
        QFETCH(QString, problem);
        QTemporaryDir folder;
        problem.replace("F/", folder.path() + '/');
        QVERIFY(WriteSettingsFolder(folder.path(), files));

        QProcess client;
        client.start(PROBE_PATH, {"--settings=" + folder.path()});
        QVERIFY(client.waitForStarted());
        const QString said = AnswerErrorBox(client);
        QVERIFY2(said.contains("Application Error\n客户端的设置有误，无法启动。请联系系统管理员。\n\n" + problem), qPrintable(said));
        QCOMPARE(client.exitCode(), 1);
        const QString events = Events(said);
        QVERIFY2(events.contains("settings: " + problem), qPrintable(events));
    }

    void opensTheDemoSiteSignedIn()
    {
        TDemoSite site;
        QVERIFY(site.Start());
        const QString url = site.Url;

        // The administrator's drop-in chooses the site over the base file's.
        QTemporaryDir settings;
        QVERIFY(WriteSettingsFolder(settings.path(), {{"client.conf", "SiteUrl=http://127.0.0.1:9/\n"},
                                                      {"client.conf.d/10-site.conf", "# the site\nSiteUrl=" + url.toUtf8() + "\n"}}));
        QTemporaryDir runtime;
        const QProcessEnvironment environment = DesktopSession(runtime.path());
        QProcess client;
        client.setProcessEnvironment(environment);
        client.start(PROBE_PATH, {"--settings=" + settings.path()});
        QVERIFY(client.waitForStarted());
        site.WaitFor("ready ");
        const QString& log = site.Log;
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
        second.setProcessEnvironment(environment);
        second.start(PROBE_PATH, {url});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        site.Process.waitForReadyRead(1000);
        QCOMPARE(site.ReadLog().count("sign-in "), 1);
        QCOMPARE(client.state(), QProcess::Running);

        client.terminate();
        client.waitForFinished(10000);

        // The administrator's line about the sign-in: in the journal where one runs, else on stderr.
        const QString expected = "sign-in answered: HTTP 302 after ";
        const QString details = QStringLiteral("; address %1, session %2").arg(mac, signIn.captured(2));
        const QString stderrText = QString::fromUtf8(client.readAllStandardError());
        // A quiet log: the client's own events and nothing else, nothing at exit either (the
        // engine's sandbox notice only as root, where the client turns the sandbox off).
        for (const QString& line : stderrText.split('\n', Qt::SkipEmptyParts))
            QVERIFY2(line.startsWith("quorvel-erp: ") ||
                         (line == "Sandboxing disabled by user." && geteuid() == 0),
                     qPrintable(stderrText));
        const QString events = Events(stderrText);
        QVERIFY2(events.contains(expected) && events.contains(details), qPrintable(events));
    }

    // Nobody drives a signed-in workstation from another process: the engine's developer-tools
    // switches are dropped, from the environment and the command line alike, and said so.
    void developerToolsStayClosed()
    {
        TDemoSite site;
        QVERIFY(site.Start());
        quint16 ports[2];
        for (quint16& port : ports) {
            QTcpServer free;
            QVERIFY(free.listen(QHostAddress::LocalHost));
            port = free.serverPort();
        }
        QTemporaryDir runtime;
        QProcessEnvironment environment = DesktopSession(runtime.path());
        environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", QStringLiteral("--disable-gpu --remote-debugging-port=%1").arg(ports[0]));
        QProcess client;
        client.setProcessEnvironment(environment);
        client.start(PROBE_PATH, {site.Url, QStringLiteral("-remote-debugging-port=%1").arg(ports[1]), "--remote-debugging-pipe"});
        QVERIFY2(site.WaitFor("ready "), qPrintable(site.Log));
        for (const quint16 port : ports) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY2(!probe.waitForConnected(2000), qPrintable(QString::number(port)));
        }
        client.terminate();
        QVERIFY(client.waitForFinished(10000));
        QVERIFY2(Events(QString::fromUtf8(client.readAllStandardError()))
                     .contains(QStringLiteral("developer tools stay closed: ignored --remote-debugging-port=%1 -remote-debugging-port=%2 "
                                              "--remote-debugging-pipe")
                                   .arg(ports[0])
                                   .arg(ports[1])),
                 "no event");
    }

    void developerToolsSwitches_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("developer");
        QTest::newRow("port") << "--remote-debugging-port=9222" << true;
        QTest::newRow("one dash") << "-remote-debugging-port=9222" << true;
        QTest::newRow("pipe") << "--remote-debugging-pipe" << true;
        QTest::newRow("address") << "--remote-debugging-address=0.0.0.0" << true;
        QTest::newRow("origins") << "--remote-allow-origins=*" << true;
        QTest::newRow("devtools") << "--auto-open-devtools-for-tabs" << true;
        QTest::newRow("other switch") << "--disable-gpu" << false;
        QTest::newRow("a site address") << "http://erp.example.com/--remote-debugging-port" << false;
    }
    void developerToolsSwitches()
    {
        QFETCH(QString, option);
        QFETCH(bool, developer);
        QCOMPARE(IsDeveloperToolsSwitch(option), developer);
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
