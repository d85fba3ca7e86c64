#include <QtTest>
#include <QPushButton>
#include <QTimer>

#include "notice_panel.h"
#include "window_fixture.h"

// The main window before and after the site's first page: loading panel, then the view.
class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadingTextThenView_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("404 first page") << 404;
    }
    void loadingTextThenView()
    {
        QFETCH(int, status);
        TTestServer server;
        server.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) {
            TTestServer::Respond(s, 302, {}, {{"Location", "/"}});
        });
        // The first page takes a while, so the panel can be seen meanwhile.
        server.Route("/", [status](QTcpSocket* s, const TRecordedRequest&) {
            QTimer::singleShot(1500, s, [s, status] {
                TTestServer::Respond(s, status, "<html><body><h1>page</h1></body></html>", {{"Content-Type", "text/html"}});
            });
        });
        TWindowFixture f;
        auto& window = f.Open(f.Setup(server.Url()));
        QVERIFY(window.Chromium1->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(window.Panel1->text(), QStringLiteral("正在加载中，请稍候..."), 10000);
        QVERIFY(window.Chromium1->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(window.Chromium1->isVisible(), 10000);
        // The panel keeps its text under the view; the view fills it inside a 1-pixel margin.
        QCOMPARE(window.Panel1->text(), QStringLiteral("正在加载中，请稍候..."));
        QCOMPARE(window.Chromium1->geometry(), window.Panel1->rect().adjusted(1, 1, -1, -1));
    }

    void panelStaysEmptyUntilSomethingLoads()
    {
        TTestServer server;
        server.Route("/login_mac", [](QTcpSocket*, const TRecordedRequest&) {});  // never answers
        server.Page("/", "<html><body>site</body></html>");
        TWindowFixture f;
        auto setup = f.Setup(server.Url());
        setup.SignInLimit = std::chrono::milliseconds(2500);
        auto& window = f.Open(setup);
        QTRY_COMPARE(server.CountOf("/login_mac"), 1);
        QTest::qWait(1500);
        QCOMPARE(window.Panel1->text(), QString());
        QVERIFY(window.Chromium1->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(window.Chromium1->isVisible(), 10000);
    }

    void titlesAndFirstPlacement()
    {
        TWindowFixture f;
        TFrmBrowser window(f.Setup(QStringLiteral("http://127.0.0.1:9/")));
        QCOMPARE(window.windowTitle(), QStringLiteral("QuorvelERP"));
        // Maximised where a window manager runs; this test's X server runs none, and there the
        // window covers the screen itself before it is shown.
        QCOMPARE(window.geometry(), window.screen()->geometry());
        QCOMPARE(window.MacAddress(), kTestMac);
        QCOMPARE(window.LastLinkUrl(), QString());
        QVERIFY(window.Chromium1->isHidden());
        QCOMPARE(window.Chromium1->parentWidget(), window.Panel1);
        QCOMPARE(QFontInfo(window.Panel1->font()).pixelSize(), 35);
        QVERIFY(window.Panel1->font().bold());
        QCOMPARE(window.Chromium1->contextMenuPolicy(), Qt::NoContextMenu);
        QCOMPARE(f.Progress.windowTitle(), QStringLiteral("下载进度"));
        QCOMPARE(kMessageTitle, QStringLiteral("提示"));
        window.show();
        QVERIFY(window.windowState() & Qt::WindowMaximized);
        QVERIFY(f.Progress.isHidden());
    }

    // The window the user sees at the start is the one that shows the site: the view's first
    // drawing does not make it anew (a window manager would see it close and another open, and
    // forget that it was maximised).
    void oneNativeWindowFromTheStart()
    {
        TTestServer server;
        server.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Respond(s, 302, {}, {{"Location", "/"}}); });
        server.Page("/", "<html><body>site</body></html>");
        TWindowFixture f;
        auto& window = f.Open(f.Setup(server.Url()));
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const WId first = window.windowHandle()->winId();
        QTRY_VERIFY_WITH_TIMEOUT(window.Chromium1->isVisible(), 10000);
        QTest::qWait(1000);
        QCOMPARE(window.windowHandle()->winId(), first);
    }

    // The keyboard alone: F6 takes it from the page to a notice's button over the page, Enter
    // presses it, F6 again takes it back; a notice that goes while it has the keyboard gives it
    // back to the page.
    void f6MovesBetweenPageAndNotice()
    {
        TTestServer server;
        TWindowFixture f;
        auto& window = f.OpenSite(server, "<html><body><input id=field autofocus></body></html>");
        window.activateWindow();                         // a bare X server has no window manager to do it
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.Chromium1->setFocus();
        const auto inPage = [&window] { return window.Chromium1->isAncestorOf(QApplication::focusWidget()); };
        QTRY_VERIFY(inPage());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QVERIFY(inPage());                               // nothing over the page: F6 stays there

        window.Notice->Show(QStringLiteral("无法连接到服务器"), true);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window.Notice->RetryButton));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTRY_VERIFY(inPage());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window.Notice->RetryButton));
        QSignalSpy retried(window.Notice, &TNoticePanel::RetryClicked);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(retried.count(), 1);
        window.Notice->hide();
        QTRY_VERIFY(inPage());
    }

    void addressSourceFailureEscapesTheConstructor()
    {
        TWindowFixture f;
        auto setup = f.Setup(QStringLiteral("http://127.0.0.1:9/"));
        setup.MacSource = []() -> std::string { throw std::runtime_error("table unreadable"); };
        // The pages made so far go before the site's profile, on this path too.
        QTest::failOnWarning(QRegularExpression("Release of profile requested"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TFrmBrowser window(setup));
    }

    void closingEndsTheRunEvenMidDownload()
    {
        TTestServer server;
        TWindowFixture f;
        auto& window = f.OpenSite(server, "<html><body>site</body></html>");
        f.Progress.ShowOver(&window);
        QTimer::singleShot(200, &window, &QWidget::close);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
