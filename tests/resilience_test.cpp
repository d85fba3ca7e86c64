/*
 * Runs the client window against a local test server and checks that it recovers without help from
 * a site that is down at start, a sign-in that is received but never answered, a renderer killed
 * three times, a page stuck in an endless script, and a second start of the program. The window
 * tests read the notice panel and the server's recorded requests. main is also the helper process
 * for the last test: given --claim and a folder, it only claims the single instance and prints
 * first or second.
 */
#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "notice_panel.h"
#include "single_instance.h"
#include "window_fixture.h"


// The client keeps working when the site or the engine misbehaves.
class ResilienceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void siteDownAtStartComesUpLater()
    {
        // Nothing listens on this port yet, so the client's first attempts are refused; the server
        // is opened on the same port later in this test.
        const quint16 port = FreePort();
        TWindowFixture f;
        auto& window = f.Open(f.Setup(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        QTRY_VERIFY_WITH_TIMEOUT(window.Notice->isVisible(), 15000);
        QVERIFY2(window.Notice->Text().startsWith(QStringLiteral("无法连接到服务器，正在重试…")), qPrintable(window.Notice->Text()));
        QVERIFY(window.Notice->Text().contains(QStringLiteral("服务器拒绝连接")));
        QTRY_VERIFY_WITH_TIMEOUT(window.Notice->Text().contains(QStringLiteral("已重试 1 次")), 5000);

        // Down for two pauses, so that the next one is longer.
        QTRY_VERIFY_WITH_TIMEOUT(window.Notice->Text().contains(QStringLiteral("已重试 2 次")), 10000);
        // The server opens only after the second retry is shown, so the client has to find the
        // site up on a later retry with no input.
        TTestServer server(port);
        server.Page("/", "<html><body>the site</body></html>");
        // Up within one pause (at most 8 s by then), without anybody acting.
        QTRY_VERIFY_WITH_TIMEOUT(!window.Notice->isVisible(), 12000);
        QVERIFY(window.Chromium1->isVisible());
        // Signed in once it came up: one sign-in, before the entry page, of the same session.
        QCOMPARE(server.CountOf("/login_mac"), 1);
        // The first request the server saw is the sign-in, carrying kTestMac and the window's
        // session number; the second is the entry page with that same number.
        QCOMPARE(server.Requests.first().Target, "/login_mac?mac=" + kTestMac.toLatin1() + "&sjnumber=" + window.SessionNumber().toLatin1());
        QCOMPARE(server.Requests.at(1).Target, "/?sjnumber=" + window.SessionNumber().toLatin1());
        QTest::qWait(3000);
        QCOMPARE(server.CountOf("/login_mac"), 1);
    }

    void aSignInTheSiteReceivedIsNeverRepeated()
    {
        // The site takes the sign-in and never answers, then fails the entry page once.
        TTestServer server;
        // This handler writes nothing, so the sign-in stays unanswered until the 1500 ms
        // SignInLimit set below runs out.
        server.Route("/login_mac", [](QTcpSocket*, const TRecordedRequest&) {});
        int served = 0;
        server.Route("/", [&served](QTcpSocket* s, const TRecordedRequest&) {
            // The first entry-page request gets 502 and every later one gets 200, so served
            // reaching 2 means the client retried the page once.
            if (++served == 1)
                TTestServer::Respond(s, 502);
            else
                TTestServer::Respond(s, 200, "<html><body>up</body></html>", {{"Content-Type", "text/html"}});
        });
        TWindowFixture f;
        auto setup = f.Setup(server.Url());
        setup.SignInLimit = std::chrono::milliseconds(1500);
        auto& window = f.Open(setup);
        QTRY_COMPARE_WITH_TIMEOUT(served, 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(window.Chromium1->isVisible() && !window.Notice->isVisible(), 10000);
        QCOMPARE(server.CountOf("/login_mac"), 1);
    }

    void rendererDeathReloadsThenStopsOnALoop()
    {
        TTestServer server;
        TWindowFixture f;
        auto& window = f.OpenSite(server, "<html><body>page</body></html>");
        QWebEnginePage* page = window.Chromium1->page();
        for (int crash = 1; crash <= 3; ++crash) {
            const qint64 pid = page->renderProcessPid();
            QVERIFY(pid > 0);
            QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
            QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
            if (crash < 3) {
                // Back within 5 s by itself.
                QTRY_VERIFY_WITH_TIMEOUT(loaded.size() > 0 && loaded.last().at(0).toBool(), 5000);
                QTRY_VERIFY(!window.Notice->isVisible());
                QVERIFY(page->renderProcessPid() != pid);
            }
        }
        // The third crash within a minute: no more reloading by itself, a button instead.
        QTRY_VERIFY_WITH_TIMEOUT(window.Notice->RetryButton->isVisible(), 5000);
        QVERIFY(window.Notice->Text().contains(QStringLiteral("已暂停自动重新加载")));
        QTest::qWait(2000);
        // After two more seconds there is still no render process, so nothing restarted it without
        // the button.
        QCOMPARE(page->renderProcessPid(), 0);
        QTest::mouseClick(window.Notice->RetryButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window.Notice->isVisible(), 10000);
        QVERIFY(page->renderProcessPid() > 0);
    }

    void busyPageLeavesTheWindowResponsive()
    {
        TTestServer server;
        TWindowFixture f;
        auto& window = f.OpenSite(server, "<html><body>busy<script>setTimeout(function () { for (;;) {} }, 200);</script></body></html>");
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        QTest::qWait(2000);
        // A 50 ms ticker over two seconds would fire about 40 times; at least 20 shows the
        // window's event loop kept running while the page spins.
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
        QTimer::singleShot(100, &window, &QWidget::close);
        QTimer guard;
        // If closing the window has not ended the event loop within 10 s, exit code 2 makes the
        // comparison below fail instead of hanging.
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QElapsedTimer clock;
        clock.start();
        f.Window.reset();
        QVERIFY2(clock.elapsed() < 5000, "the window took long to go away");
    }

    void secondStartActivatesTheFirst()
    {
        QTemporaryDir folder;
        TSingleInstance first(folder.path());
        QVERIFY(first.Claim());
        QSignalSpy activated(&first, &TSingleInstance::Activated);
        // The second start blocks in Claim(), so it runs in its own process, as in life.
        QProcess second;
        // The test binary, started again with --claim, takes the helper branch in main and tries
        // to claim the same folder.
        second.start(QCoreApplication::applicationFilePath(), {"--claim", folder.path()});
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        // The helper prints second when its Claim failed, which is expected here because the first
        // instance holds the folder.
        QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("second"));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // In helper mode the program claims the folder in argv[2], prints first or second, and exits 0
    // without running any test.
    if (argc == 3 && QByteArray(argv[1]) == "--claim") {
        TSingleInstance instance(QString::fromLocal8Bit(argv[2]));
        std::puts(instance.Claim() ? "first" : "second");
        return 0;
    }
    ResilienceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "resilience_test.moc"
