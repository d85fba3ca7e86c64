#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "notice_panel.h"
#include "single_instance.h"
#include "site_failure.h"
#include "window_fixture.h"

namespace {

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void AnswerSignIn(TTestServer& server)
{
    server.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Respond(s, 302, {}, {{"Location", "/"}}); });
}

} // namespace

// The client keeps working when the site or the engine misbehaves.
class ResilienceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failureReasons_data()
    {
        using D = QWebEngineLoadingInfo;
        QTest::addColumn<int>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("errorPage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused") << int(D::ConnectionErrorDomain) << -102 << true << "服务器拒绝连接";
        QTest::newRow("no such host") << int(D::DnsErrorDomain) << -105 << true << "找不到服务器的地址";
        QTest::newRow("timed out") << int(D::ConnectionErrorDomain) << -118 << true << "连接超时";
        QTest::newRow("empty answer") << int(D::HttpErrorDomain) << -324 << true << "服务器没有响应";
        QTest::newRow("500 without a page") << int(D::HttpStatusCodeDomain) << 500 << true << "服务器出错（HTTP 500）";
        QTest::newRow("500 with the site's page") << int(D::HttpStatusCodeDomain) << 500 << false << "";
        QTest::newRow("404") << int(D::HttpStatusCodeDomain) << 404 << true << "";
        QTest::newRow("aborted, e.g. became a download") << int(D::InternalErrorDomain) << -3 << false << "";
        QTest::newRow("certificate") << int(D::CertificateErrorDomain) << -202 << true << "";
    }
    void failureReasons()
    {
        QFETCH(int, domain);
        QFETCH(int, code);
        QFETCH(bool, errorPage);
        QFETCH(QString, reason);
        QCOMPARE(SiteFailureReason(QWebEngineLoadingInfo::ErrorDomain(domain), code, errorPage), reason);
    }

    void pausesAndZoomSteps()
    {
        QCOMPARE(RetryPause(1).count(), 2);
        QCOMPARE(RetryPause(2).count(), 4);
        QCOMPARE(RetryPause(4).count(), 16);
        QCOMPARE(RetryPause(5).count(), 30);
        QCOMPARE(RetryPause(100).count(), 30);
        QCOMPARE(NextZoomFactor(1.0, 1), 1.1);
        QCOMPARE(NextZoomFactor(1.0, -1), 0.9);
        QCOMPARE(NextZoomFactor(5.0, 1), 5.0);
        QCOMPARE(NextZoomFactor(0.25, -1), 0.25);
        QCOMPARE(NextZoomFactor(1.05, 1), 1.1);  // from between steps to the next one
    }

    void siteDownAtStartComesUpLater()
    {
        const quint16 port = FreePort();
        TWindowFixture f;
        auto& window = f.Open(f.Setup(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        QTRY_VERIFY_WITH_TIMEOUT(window.Notice->isVisible(), 15000);
        QVERIFY2(window.Notice->Text().startsWith(QStringLiteral("无法连接到服务器，正在重试…")), qPrintable(window.Notice->Text()));
        QVERIFY(window.Notice->Text().contains(QStringLiteral("服务器拒绝连接")));
        QTRY_VERIFY_WITH_TIMEOUT(window.Notice->Text().contains(QStringLiteral("已重试 1 次")), 5000);

        QTest::qWait(5000);
        TTestServer server(port);
        server.Page("/", "<html><body>the site</body></html>");
        // Up within one pause (at most 8 s by then), without anybody acting.
        QTRY_VERIFY_WITH_TIMEOUT(!window.Notice->isVisible(), 12000);
        QVERIFY(window.Chromium1->isVisible());
        QCOMPARE(server.CountOf("/login_mac"), 0);
        QCOMPARE(server.Requests.first().Target, "/?sjnumber=" + window.SessionNumber().toLatin1());
    }

    void serverErrorWithoutAPageIsRetried()
    {
        TTestServer server;
        AnswerSignIn(server);
        int served = 0;
        server.Route("/", [&served](QTcpSocket* s, const TRecordedRequest&) {
            if (++served == 1)
                TTestServer::Respond(s, 500);
            else
                TTestServer::Respond(s, 200, "<html><body>fine</body></html>", {{"Content-Type", "text/html"}});
        });
        TWindowFixture f;
        auto& window = f.Open(f.Setup(server.Url()));
        QTRY_VERIFY_WITH_TIMEOUT(window.Notice->isVisible(), 10000);
        QVERIFY(window.Notice->Text().contains(QStringLiteral("HTTP 500")));
        QTRY_COMPARE_WITH_TIMEOUT(served, 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!window.Notice->isVisible(), 10000);
    }

    void siteErrorPageIsLeftAlone()
    {
        TTestServer server;
        AnswerSignIn(server);
        server.Route("/", [](QTcpSocket* s, const TRecordedRequest&) {
            TTestServer::Respond(s, 500, "<html><body>维护中</body></html>", {{"Content-Type", "text/html; charset=utf-8"}});
        });
        TWindowFixture f;
        auto& window = f.Open(f.Setup(server.Url()));
        QTRY_VERIFY_WITH_TIMEOUT(window.Chromium1->isVisible(), 10000);
        QTest::qWait(3000);
        QVERIFY(!window.Notice->isVisible());
        QCOMPARE(server.CountOf("/"), 1);
    }

    void failureWhileBrowsingRetriesThatPage()
    {
        auto server = std::make_unique<TTestServer>();
        const quint16 port = server->Port();
        TWindowFixture f;
        auto& window = f.OpenSite(*server, "<html><body>start</body></html>");
        server.reset();
        window.Chromium1->load(QUrl(QStringLiteral("http://127.0.0.1:%1/orders.html").arg(port)));
        QTRY_VERIFY_WITH_TIMEOUT(window.Notice->isVisible(), 10000);
        server = std::make_unique<TTestServer>(port);
        server->Page("/orders.html", "<html><body>orders</body></html>");
        QTRY_VERIFY_WITH_TIMEOUT(!window.Notice->isVisible(), 15000);
        QCOMPARE(server->CountOf("/orders.html"), 1);
        QCOMPARE(server->CountOf("/"), 0);
    }

    void aPageThatLoadsCancelsThePendingRetry()
    {
        TTestServer server;
        server.Page("/other.html", "<html><body>other</body></html>");
        TWindowFixture f;
        auto& window = f.OpenSite(server, "<html><body>start</body></html>");
        window.Chromium1->load(QUrl(QStringLiteral("http://127.0.0.1:%1/gone.html").arg(FreePort())));
        QTRY_VERIFY_WITH_TIMEOUT(window.Notice->isVisible(), 10000);
        window.Chromium1->load(QUrl(server.Url("/other.html")));
        QTRY_VERIFY_WITH_TIMEOUT(!window.Notice->isVisible(), 10000);
        QTest::qWait(3000);  // past the first pause
        QCOMPARE(window.Chromium1->url(), QUrl(server.Url("/other.html")));
        QVERIFY(!window.Notice->isVisible());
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
        QCOMPARE(page->renderProcessPid(), 0);
        QTest::mouseClick(window.Notice->RetryButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!window.Notice->isVisible(), 10000);
        QVERIFY(page->renderProcessPid() > 0);
    }

    void printsThePageToTheChosenPrinter()
    {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext (poppler-utils) is missing: scripts/install-deps installs it");
        QTemporaryDir folder;
        TTestServer server;
        TWindowFixture f;
        auto& window = f.OpenSite(server, "<html><body><h1>PRINT-ME-4711</h1></body></html>");
        for (const char* how : {"script", "Ctrl+P"}) {
            const QString pdf = folder.filePath(QString::fromLatin1(how).remove('+') + ".pdf");
            f.Prompts.PdfPath = pdf;
            if (QByteArray(how) == "script")
                window.Chromium1->page()->runJavaScript("window.print()");
            else
                QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pdf).size() > 0, 20000);
            QTest::qWait(500);
            QProcess text;
            text.start("pdftotext", {pdf, "-"});
            QVERIFY(text.waitForFinished(10000));
            QVERIFY2(text.readAllStandardOutput().contains("PRINT-ME-4711"), how);
        }
        QVERIFY(f.Prompts.Messages.isEmpty());
    }

    void zoomKeysAndWheel()
    {
        TTestServer server;
        TWindowFixture f;
        auto& window = f.OpenSite(server, "<html><body>zoom</body></html>");
        QWebEngineView* view = window.Chromium1;
        QCOMPARE(view->zoomFactor(), 1.0);
        QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(view->zoomFactor(), 1.1);
        QTest::keyClick(&window, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(view->zoomFactor(), 1.25);
        QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(view->zoomFactor(), 1.0);
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(view->zoomFactor(), 0.25);

        QWidget* input = view->focusProxy();
        QVERIFY(input);
        const QPoint at(100, 100);
        QWheelEvent up(at, input->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(input, &up);
        QCOMPARE(view->zoomFactor(), 0.33);
        QWheelEvent plain(at, input->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(input, &plain);
        QCOMPARE(view->zoomFactor(), 0.33);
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
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
        QTimer::singleShot(100, &window, &QWidget::close);
        QTimer guard;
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
        second.start(QCoreApplication::applicationFilePath(), {"--claim", folder.path()});
        QTRY_COMPARE_WITH_TIMEOUT(activated.size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("second"));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--claim") {
        TSingleInstance instance(QString::fromLocal8Bit(argv[2]));
        std::puts(instance.Claim() ? "first" : "second");
        return 0;
    }
    ResilienceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "resilience_test.moc"
