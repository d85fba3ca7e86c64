/*
 * Tests that a site's certificate is accepted or refused by the administrator's list of trusted
 * authorities. A test authority, made once with openssl, signs each local TLS server's
 * certificate. A trusted certificate leads through the sign-in redirect to the page, with no
 * notice. Rows for an unknown authority, an expiry and another host's name each leave a notice
 * naming the problem, with no retrying and no request reaching the site.
 */
#include <QtTest>

#include "notice_panel.h"
#include "test_ca.h"
#include "window_fixture.h"

// The site's certificate is judged by one list of authorities, for the sign-in and the view.
class CertificateTest : public QObject {
    Q_OBJECT

    TTestCa* FCa = nullptr;

private Q_SLOTS:
    // FCa is made here and deleted only in cleanupTestCase, so every test shares the one
    // authority.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("openssl").isEmpty())
            QSKIP("openssl is missing: scripts/install-deps installs it");
        FCa = new TTestCa;
        QVERIFY(FCa->IsValid());
    }
    void cleanupTestCase() { delete FCa; }

    void trustedAuthorityOpensTheSite()
    {
        TTestServer server(FCa->ServerTls(QStringLiteral("IP:127.0.0.1")));
        TWindowFixture f;
        auto setup = f.Setup(server.Url());
        setup.TrustedAuthorities = QList{FCa->Certificate};
        server.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Respond(s, 302, {}, {{"Location", "/"}}); });
        server.Page("/", "<html><body>secure site</body></html>");
        // SiteOpening's second argument carries the sign-in's answer, here the 302 that /login_mac
        // sends to "/".
        QSignalSpy opening(&f.Open(setup), &TFrmBrowser::SiteOpening);
        QVERIFY(opening.wait(15000));
        QCOMPARE(opening.first().at(1).toString(), QStringLiteral("HTTP 302"));
        QTRY_COMPARE_WITH_TIMEOUT(server.CountOf("/"), 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(f.Window->Chromium1->isVisible(), 10000);
        // Gives a late notice time to show before checking that none did.
        QTest::qWait(500);
        QVERIFY(!f.Window->Notice->isVisible());
        QCOMPARE(server.CountOf("/login_mac"), 1);
    }

    void refusedCertificatesAreNamed_data()
    {
        QTest::addColumn<QString>("altName");
        QTest::addColumn<int>("startDays");
        QTest::addColumn<int>("endDays");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("problem");
        // startDays and endDays count from now; the expired row starts 30 days ago and ended 2
        // days ago, under a trusted authority, so only its dates are wrong.
        QTest::newRow("unknown authority") << "IP:127.0.0.1" << -1 << 365 << false << QStringLiteral("颁发机构不受信任");
        QTest::newRow("expired") << "IP:127.0.0.1" << -30 << -2 << true << QStringLiteral("证书已过期");
        QTest::newRow("another host's") << "DNS:erp.example.com" << -1 << 365 << true << QStringLiteral("证书与网站名称不符");
    }
    void refusedCertificatesAreNamed()
    {
        QFETCH(QString, altName);
        QFETCH(int, startDays);
        QFETCH(int, endDays);
        QFETCH(bool, trusted);
        QFETCH(QString, problem);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        TTestServer server(FCa->ServerTls(altName, now.addDays(startDays), now.addDays(endDays)));
        server.Page("/", "<html><body>should not show</body></html>");
        TWindowFixture f;
        auto setup = f.Setup(server.Url());
        // An empty list makes the unknown-authority row fail on trust alone.
        setup.TrustedAuthorities = trusted ? QList{FCa->Certificate} : QList<QSslCertificate>();
        auto& window = f.Open(setup);
        QTRY_VERIFY_WITH_TIMEOUT(window.Notice->isVisible(), 20000);
        QVERIFY2(window.Notice->Text().contains(problem), qPrintable(window.Notice->Text()));
        QVERIFY(window.Notice->Text().contains(QStringLiteral("请联系系统管理员")));
        // No retrying, and nothing reached the site: neither the sign-in nor a page.
        const int connections = server.Connections;
        QTest::qWait(5000);
        // Over 5 s, at most one new connection is allowed; retrying would add more.
        QVERIFY2(server.Connections - connections <= 1, qPrintable(QString::number(server.Connections)));
        QVERIFY2(server.Requests.isEmpty(), server.Requests.value(0).Target.constData());
        QVERIFY2(window.Notice->Text().contains(problem), qPrintable(window.Notice->Text()));
    }
};

QTEST_MAIN(CertificateTest)
#include "certificate_test.moc"
