/*
 * Tests the workstation's client certificate, from reading its files to what a browser window
 * presents over TLS. Each test issues its files through a shared test authority into one temporary
 * folder; the journal capture is started once, and a test reads only the journal text added after
 * its own start. The first test calls ReadClientIdentity directly on damaged or expiring files.
 * The other two open a TWindowFixture against a local TLS test server or a real nginx, and record
 * which certificate each request's connection carried.
 */
#include <QSslSocket>
#include <QtTest>

#include "client_identity.h"
#include "journal_capture.h"
#include "notice_panel.h"
#include "test_ca.h"
#include "test_nginx.h"
#include "window_fixture.h"

// The workstation's own certificate: checked as it is read, presented by the sign-in and the
// view to the site and the origins listed, to no other host.
class ClientCertificateTest : public QObject {
    Q_OBJECT

    TTestCa* FCa = nullptr;
    // Holds every file the tests write: issued certificates and keys, the authority's ca.pem and
    // the journal.
    QTemporaryDir FFolder;
    // Started once in initTestCase, so a test reads from its own starting offset to see only its
    // own lines.
    TJournalCapture FJournal;

    // Issues a client certificate signed by FCa into FFolder and returns its path, which tests
    // treat as failed when empty. By default it is valid from one day ago to a year ahead; the key
    // lands beside it as name.key.
    QString Issue(const QString& name, int startDays = -1, int endDays = 365)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        return FCa->IssueClient(name, now.addDays(startDays), now.addDays(endDays), FFolder.path());
    }

    // The certificate a request's connection presented, recorded by the route it came to.
    static QSslCertificate Presented(QTcpSocket* socket)
    {
        // A connection that is not TLS gives a null certificate, as does a TLS client that sent
        // none.
        auto* secure = qobject_cast<QSslSocket*>(socket);
        return secure ? secure->peerCertificate() : QSslCertificate();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The encrypted-key row runs openssl itself, so the whole suite is skipped without it.
        if (QStandardPaths::findExecutable("openssl").isEmpty())
            QSKIP("openssl is missing: scripts/install-deps installs it");
        FCa = new TTestCa;
        QVERIFY(FCa->IsValid());
        QVERIFY(FJournal.Start(FFolder.filePath("journal")));
    }
    // FCa is still null if initTestCase skipped, and deleting null does nothing.
    void cleanupTestCase() { delete FCa; }

    // What keeps a certificate and key from being used, and what is only said.
    void readAsItIsChecked_data()
    {
        QTest::addColumn<QString>("make");               // what the files are made as
        QTest::addColumn<QString>("problem");            // a part of the refusal; "" for none
        QTest::addColumn<QString>("warning");            // a part of the warning; "" for none
        QTest::newRow("the workstation's") << "good" << "" << "";
        QTest::newRow("key and certificate in one file") << "one file" << "" << "";
        QTest::newRow("a key others may read") << "mode 0644" << "other users may read it (mode 0644)" << "";
        QTest::newRow("the key of another certificate") << "other key" << "is not the key of the certificate" << "";
        QTest::newRow("no PEM certificate") << "not pem" << "holds no PEM certificate" << "";
        QTest::newRow("a key with a pass phrase") << "encrypted" << "holds no PEM private key without a pass phrase" << "";
        QTest::newRow("a key nobody may read") << "missing key" << "cannot read" << "";
        QTest::newRow("expires in 10 days") << "expiring" << "" << "expires in 9 days";
        QTest::newRow("expired") << "expired" << "" << "has expired";
    }
    void readAsItIsChecked()
    {
        QFETCH(QString, make);
        QFETCH(QString, problem);
        QFETCH(QString, warning);
        // Expiring runs from one day ago to ten days ahead and expects "expires in 9 days", so the
        // part of a day already gone is not counted. Expired runs from 30 days ago to one day ago;
        // every other row gets a year.
        QString certificate = Issue("ws", make == "expiring" ? -1 : make == "expired" ? -30 : -1,
                                    make == "expiring" ? 10 : make == "expired" ? -1 : 365);
        QVERIFY(!certificate.isEmpty());
        QString key = FFolder.filePath("ws.key");
        // The key file is appended with the certificate's PEM and the key path is cleared, so the
        // reader must find both in the one file.
        if (make == "one file") {
            QFile file(key);
            QVERIFY(file.open(QIODevice::Append));
            QFile pem(certificate);
            QVERIFY(pem.open(QIODevice::ReadOnly));
            file.write(pem.readAll());
            certificate = key;
            key.clear();
        } else if (make == "mode 0644") {
            // Owner read-write plus group and other read, so mode 0644.
            QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        } else if (make == "other key") {
            // Issuing "other" writes other.key into the same folder, so ws's certificate is paired
            // with a real but unrelated key.
            QVERIFY(!Issue("other").isEmpty());
            key = FFolder.filePath("other.key");
        } else if (make == "not pem") {
            // Truncating leaves only plain text where the PEM certificate was.
            QFile file(certificate);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("not a certificate\n");
        } else if (make == "encrypted") {
            // openssl writes an encrypted copy beside the key and leaves the original unchanged;
            // only the copy is passed on.
            QCOMPARE(QProcess::execute("openssl", {"rsa", "-aes256", "-passout", "pass:secret", "-in", key, "-out", key + ".enc"}), 0);
            key += ".enc";
        } else if (make == "missing key") {
            key += ".gone";
        }
        QString refused;
        QStringList warnings;
        const TClientIdentity identity = ReadClientIdentity(certificate, key, &refused, &warnings);
        // Refusals are matched by substring, and the full refusal is printed when the check fails.
        QVERIFY2(problem.isEmpty() ? refused.isEmpty() : refused.contains(problem), qPrintable(refused));
        // An identity must be set exactly when nothing was refused; warnings never unset it.
        QCOMPARE(identity.IsSet(), problem.isEmpty());
        // Warnings are joined with spaces so the expected text may come from any one of them.
        QVERIFY2(warning.isEmpty() ? warnings.isEmpty() : warnings.join(' ').contains(warning), qPrintable(warnings.join(' ')));
    }

    // The sign-in and the page present the workstation's certificate to the site; a trusted origin
    // that asks gets it only when ClientCertificateOrigins lists it.
    void presentedWhereListed_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("the other origin listed") << true;
        QTest::newRow("the other origin not listed") << false;
    }
    void presentedWhereListed()
    {
        QFETCH(bool, listed);
        QSslConfiguration tls = FCa->ServerTls(QStringLiteral("IP:127.0.0.1,DNS:localhost"));
        tls.setCaCertificates({FCa->Certificate});       // the authorities whose certificates it asks for
        // QueryPeer asks for a certificate but accepts a connection without one, so the unlisted
        // case still reaches /pixel.png and records a null certificate.
        tls.setPeerVerifyMode(QSslSocket::QueryPeer);
        TTestServer server(tls);
        // The other origin reaches this same server by the name localhost, so one server records
        // the site's connections and the other origin's.
        const QString other = QStringLiteral("https://localhost:%1").arg(server.Port());
        QMap<QByteArray, QSslCertificate> presented;
        // The sign-in redirects to "/", so the page request always follows it.
        server.Route("/login_mac", [&presented](QTcpSocket* s, const TRecordedRequest&) {
            presented["sign-in"] = Presented(s);
            TTestServer::Respond(s, 302, {}, {{"Location", "/"}});
        });
        server.Route("/", [&presented, &other](QTcpSocket* s, const TRecordedRequest&) {
            presented["page"] = Presented(s);
            // The image forces a request to the other origin only after the page has loaded.
            TTestServer::Respond(s, 200, "<html><body>site<img src=\"" + other.toLatin1() + "/pixel.png\"></body></html>",
                                 {{"Content-Type", "text/html"}});
        });
        server.Route("/pixel.png", [&presented](QTcpSocket* s, const TRecordedRequest&) {
            presented["other origin"] = Presented(s);
            // Only the certificate on the connection matters, so a 404 is enough.
            TTestServer::Respond(s, 404);
        });
        const QString certificate = Issue("workstation-01");
        QString problem;
        QStringList warnings;
        TWindowFixture f;
        TBrowserSetup setup = f.Setup(server.Url());
        // Without trusting FCa, the window would reject the test server's certificate before any
        // route was reached.
        setup.TrustedAuthorities = QList{FCa->Certificate};
        setup.TrustedOrigins = {other};
        setup.ClientIdentity = ReadClientIdentity(certificate, FFolder.filePath("workstation-01.key"), &problem, &warnings);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        if (listed)
            setup.ClientIdentity.Origins = {other};
        f.Open(setup);
        // The pixel request comes last, so once it is recorded the sign-in and page entries are
        // present as well.
        QTRY_VERIFY_WITH_TIMEOUT(presented.contains("other origin"), 20000);
        QCOMPARE(presented["sign-in"], setup.ClientIdentity.Certificate);
        QCOMPARE(presented["page"], setup.ClientIdentity.Certificate);
        QCOMPARE(presented["other origin"], listed ? setup.ClientIdentity.Certificate : QSslCertificate());
    }

    // Behind a real nginx that asks every client for a certificate from the operator's authority:
    // the workstation's is verified for the sign-in and the page alike; one the server refuses
    // is told over the page and in the journal, never shown as the server's error page.
    void nginxTakesOrRefuses_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("signIn");             // nginx's verdict on the sign-in's certificate
        QTest::addColumn<QString>("page");               // and on the page's
        QTest::newRow("the workstation's") << "good" << "SUCCESS" << "SUCCESS";
        // The engine does not offer an expired certificate.
        QTest::newRow("expired") << "expired" << "FAILED:certificate has expired" << "NONE";
        // The engine offers one of another authority all the same.
        QTest::newRow("from another authority") << "other authority" << "FAILED:unable to verify the first certificate"
                                                << "FAILED:unable to verify the first certificate";
    }
    void nginxTakesOrRefuses()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, signIn);
        QFETCH(QString, page);
        if (QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/sbin"}).isEmpty())
            QSKIP("nginx is missing: scripts/install-deps installs nginx-light");
        // An independent authority whose certificates nginx was not given.
        TTestCa other;
        // nginx verifies client certificates against this file, which holds only FCa's
        // certificate.
        QVERIFY(FCa->WriteCertificate(FFolder.filePath("ca.pem")));
        const QString server = FCa->IssueServer("nginx", "IP:127.0.0.1", FFolder.path());
        TTestNginx nginx;
        QVERIFY(nginx.Start(server, FFolder.filePath("ca.pem"), "<html><head><title>ERP</title></head><body>the site</body></html>"));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString path = certificate == "other authority" ? other.IssueClient("ws-01", now.addDays(-1), now.addDays(365), FFolder.path())
                             : certificate == "expired"       ? FCa->IssueClient("ws-01", now.addDays(-30), now.addDays(-1), FFolder.path())
                                                              : FCa->IssueClient("ws-01", now.addDays(-1), now.addDays(365), FFolder.path());
        QString problem;
        QStringList warnings;
        TWindowFixture f;
        TBrowserSetup setup = f.Setup(nginx.Url());
        setup.TrustedAuthorities = QList{FCa->Certificate};
        // An expired certificate only raises a warning, so every row still gets an identity set.
        setup.ClientIdentity = ReadClientIdentity(path, FFolder.filePath("ws-01.key"), &problem, &warnings);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Journal lines written before this row are ignored.
        const qsizetype journalFrom = FJournal.Text().size();
        f.Open(setup);
        // Two requests are enough: the sign-in, then the page.
        QTRY_VERIFY_WITH_TIMEOUT(nginx.Requests().size() >= 2, 20000);
        const QStringList requests = nginx.Requests();
        // Each recorded line starts with the request URI and ends with a fingerprint field; fields
        // 1 to the second-last hold nginx's verdict, which may contain spaces, such as
        // "FAILED:certificate has expired". The expired row's page line reads NONE because no
        // certificate was sent for the page.
        QVERIFY2(requests[0].startsWith("/login_mac?mac=") && requests[0].section(' ', 1, -2) == signIn, qPrintable(requests.join('\n')));
        QVERIFY2(requests[1].startsWith("/?sjnumber=") && requests[1].section(' ', 1, -2) == page, qPrintable(requests.join('\n')));
        // The lowercase hex SHA-1 of the presented certificate, compared with the last field of
        // each line.
        const QString fingerprint = QString::fromLatin1(setup.ClientIdentity.Certificate.digest(QCryptographicHash::Sha1).toHex());
        if (page == "SUCCESS") {
            QCOMPARE(requests[0].section(' ', -1), fingerprint);
            QCOMPARE(requests[1].section(' ', -1), fingerprint);
            // The page's title "ERP" shows nginx served the page itself.
            QTRY_VERIFY_WITH_TIMEOUT(f.Window->Chromium1->isVisible(), 10000);
            QCOMPARE(f.Window->Chromium1->title(), QStringLiteral("ERP"));
            QVERIFY(!f.Window->Notice->isVisible());
            return;
        }
        // On a refusal the notice must appear over the page instead of nginx's error page.
        QTRY_VERIFY_WITH_TIMEOUT(f.Window->Notice->isVisible(), 15000);
        const QString notice = f.Window->Notice->Text();
        // The notice must mention the certificate and name ws-01 with its end date.
        QVERIFY2(notice.contains(QStringLiteral("证书")) && notice.contains(QStringLiteral("系统管理员：工作站证书 ws-01，有效期至 ")),
                 qPrintable(notice));
        const QString journal = FJournal.Text().mid(journalFrom);
        QVERIFY2(journal.contains(QStringLiteral("the site refused the workstation's certificate")), qPrintable(journal));
        // The journal must also carry the refused certificate's description.
        QVERIFY2(journal.contains(DescribeCertificate(setup.ClientIdentity.Certificate)), qPrintable(journal));
    }
};

// Generates main to run every private slot in order, with initTestCase first and cleanupTestCase
// last; the moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ClientCertificateTest)
#include "client_certificate_test.moc"
