/*
 * Tests the site retry: SiteFailureReason maps a failed load to a Chinese notice text, and
 * RetryPause sets the wait before each attempt. TRetryFixture puts a notice panel over a view,
 * with TSiteRetry watching the page, and tests drive that against a local server. The fixture
 * checks that a bare server error is retried until it succeeds, that a site's own error page is
 * left alone, and that a retry reloads the page that failed. It also checks that loading another
 * page drops the pending retry and hides the notice.
 */
#include <QGridLayout>
#include <QtTest>
#include <QWebEngineView>
#include <memory>

#include "notice_panel.h"
#include "site_retry.h"
#include "test_server.h"

namespace {

// A view with a notice over it and the retry watching its page, as in the main window.
struct TRetryFixture {
    // Parent of both the view and the notice, so the layout can stack them.
    QWidget Host;
    QWebEngineView* View = new QWebEngineView(&Host);
    TNoticePanel* Notice = new TNoticePanel(&Host);
    // Declared after View and Notice, so both already exist when the retry is constructed with
    // them.
    TSiteRetry Retry{View->page(), Notice, nullptr};

    TRetryFixture()
    {
        // Both widgets share cell (0, 0), so the notice sits on top of the view.
        auto* layout = new QGridLayout(&Host);
        layout->addWidget(View, 0, 0);
        layout->addWidget(Notice, 0, 0);
        Host.resize(800, 600);
        Host.show();
    }
    ~TRetryFixture() { delete View; }

    // True if the load finished within 20 seconds, whether or not it succeeded.
    bool Load(const QString& url)
    {
        QSignalSpy loaded(View, &QWebEngineView::loadFinished);
        View->load(QUrl(url));
        return loaded.wait(20000);
    }
};

} // namespace

// Which failures are tried again, when, and what ends the trying.
class SiteRetryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // An empty expected reason marks a failure that gets no reason text. As the row names show,
    // errorPage false stands for the site having sent its own page.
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
        // The proxy string passed to SiteFailureReason is expected inside the text.
        QTest::newRow("proxy down") << int(D::ConnectionErrorDomain) << -130 << true << "无法连接到代理服务器 proxy.example.com:3128";
        QTest::newRow("empty answer") << int(D::HttpErrorDomain) << -324 << true << "服务器没有响应";
        QTest::newRow("500 without a page") << int(D::HttpStatusCodeDomain) << 500 << true << "服务器出错（HTTP 500）";
        QTest::newRow("500 with the site's page") << int(D::HttpStatusCodeDomain) << 500 << false << "";
        QTest::newRow("404") << int(D::HttpStatusCodeDomain) << 404 << true << "";
        QTest::newRow("aborted, e.g. became a download") << int(D::InternalErrorDomain) << -3 << false << "";
        QTest::newRow("certificate") << int(D::CertificateErrorDomain) << -202 << true << "";
        QTest::newRow("sign-in refused too often") << int(D::HttpErrorDomain) << -375 << true << "";
    }
    void failureReasons()
    {
        QFETCH(int, domain);
        QFETCH(int, code);
        QFETCH(bool, errorPage);
        QFETCH(QString, reason);
        QCOMPARE(SiteFailureReason(QWebEngineLoadingInfo::ErrorDomain(domain), code, errorPage, "proxy.example.com:3128"), reason);
    }

    // The pause doubles with each attempt, 2 to the power n, up to 30: attempt 5 would be 32 and
    // gives 30, and so does any later attempt.
    void pauses()
    {
        QCOMPARE(RetryPause(1).count(), 2);
        QCOMPARE(RetryPause(2).count(), 4);
        QCOMPARE(RetryPause(4).count(), 16);
        QCOMPARE(RetryPause(5).count(), 30);
        QCOMPARE(RetryPause(100).count(), 30);
    }

    void serverErrorWithoutAPageIsRetried()
    {
        TTestServer server;
        int served = 0;
        // Only the first request gets a bare 500 with no body; every later one succeeds.
        server.Route("/", [&served](QTcpSocket* s, const TRecordedRequest&) {
            if (++served == 1)
                TTestServer::Respond(s, 500);
            else
                TTestServer::Respond(s, 200, "<html><body>fine</body></html>", {{"Content-Type", "text/html"}});
        });
        TRetryFixture f;
        f.View->load(QUrl(server.Url()));
        QTRY_VERIFY_WITH_TIMEOUT(f.Notice->isVisible(), 10000);
        QVERIFY(f.Notice->Text().contains(QStringLiteral("HTTP 500")));
        // The second request can only come from the retry, since the test loads the page just
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(served, 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!f.Notice->isVisible(), 10000);
    }

    void siteErrorPageIsLeftAlone()
    {
        TTestServer server;
        server.Route("/", [](QTcpSocket* s, const TRecordedRequest&) {
            TTestServer::Respond(s, 500, "<html><body>维护中</body></html>", {{"Content-Type", "text/html; charset=utf-8"}});
        });
        TRetryFixture f;
        QVERIFY(f.Load(server.Url()));
        QTest::qWait(3000);
        QVERIFY(!f.Notice->isVisible());
        // One request after three seconds, longer than the first pause of 2, so no retry was made.
        QCOMPARE(server.CountOf("/"), 1);
    }

    void failureWhileBrowsingRetriesThatPage()
    {
        auto server = std::make_unique<TTestServer>();
        // The port is kept so a new server can take the same address once this one is gone.
        const quint16 port = server->Port();
        server->Page("/", "<html><body>start</body></html>");
        TRetryFixture f;
        QVERIFY(f.Load(server->Url()));
        // With the server gone, the next load is refused.
        server.reset();
        f.View->load(QUrl(QStringLiteral("http://127.0.0.1:%1/orders.html").arg(port)));
        QTRY_VERIFY_WITH_TIMEOUT(f.Notice->isVisible(), 10000);
        QVERIFY(f.Notice->Text().contains(QStringLiteral("服务器拒绝连接")));
        // The notice counts the attempts while the server is still down.
        QTRY_VERIFY_WITH_TIMEOUT(f.Notice->Text().contains(QStringLiteral("已重试 1 次")), 5000);
        server = std::make_unique<TTestServer>(port);
        server->Page("/orders.html", "<html><body>orders</body></html>");
        QTRY_VERIFY_WITH_TIMEOUT(!f.Notice->isVisible(), 15000);
        QCOMPARE(server->CountOf("/orders.html"), 1);
        // The retry loaded the page that failed, not the first page loaded.
        QCOMPARE(server->CountOf("/"), 0);
    }

    void aPageThatLoadsCancelsThePendingRetry()
    {
        TTestServer server;
        server.Page("/other.html", "<html><body>other</body></html>");
        TRetryFixture f;
        // A free port with nothing listening, so the load is refused and a retry is scheduled.
        f.View->load(QUrl(QStringLiteral("http://127.0.0.1:%1/gone.html").arg(FreePort())));
        QTRY_VERIFY_WITH_TIMEOUT(f.Notice->isVisible(), 10000);
        f.View->load(QUrl(server.Url("/other.html")));
        QTRY_VERIFY_WITH_TIMEOUT(!f.Notice->isVisible(), 10000);
        // After the first pause a pending retry would have navigated back to gone.html, so the URL
        // staying put shows it was cancelled.
        QTest::qWait(3000);  // past the first pause
        QCOMPARE(f.View->url(), QUrl(server.Url("/other.html")));
        QVERIFY(!f.Notice->isVisible());
    }
};

// The fixture shows real widgets, so this needs a full GUI application.
QTEST_MAIN(SiteRetryTest)
#include "site_retry_test.moc"
