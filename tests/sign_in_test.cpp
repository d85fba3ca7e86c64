/*
 * Drives the browser window's sign-in against a local TTestServer whose /login_mac route answers,
 * stalls, drops or floods the connection in a different way for each data row. TWindowFixture
 * opens the window from a setup whose site URL, sign-in limit, address source and session source
 * the test changes. Each row waits for the single SiteOpening signal, then checks the time taken
 * and the event-loop ticks, the exact sign-in request line and headers, and that the site entry
 * carries the same session number. Further tests cover certificate checks by TSignInClient, an
 * empty address and an injected session source.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QSslServer>
#include <QTcpSocket>
#include <QtTest>
#include <fstream>
#include <sched.h>
#include <unistd.h>

#include "test_ca.h"
#include "window_fixture.h"

namespace {

// Reads the VmRSS line of /proc/self/status; substr(6) drops the "VmRSS:" label, and stol skips
// the padding and stops at " kB". Returns 0 when the file or line is missing.
long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

quint16 ClosedPort()
{
    QTcpServer probe;
    // Port 0 makes the system choose a free port, which is read back before probe closes it on
    // return.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();  // nothing listens there once probe is gone
}

using THandler = TTestServer::THandler;

// Whether the test runs in a network namespace of its own, with only loopback.
bool gOwnNamespace = false;

// Builds a handler that answers every request with the given status and headers and an empty body;
// the capture is by value, so the handler keeps its own copy of the headers.
THandler Answer(int status, QList<QPair<QByteArray, QByteArray>> headers = {})
{
    return [=](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Respond(s, status, {}, headers); };
}

} // namespace

// Whatever the sign-in meets, one request goes out as the site expects it, and then the
// site opens exactly once with the same session number, without the window ever freezing.
class SignInTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The browser engine starts once per process and holds the thread for a moment then (its
    // start is the start-up benchmark's business): started here, the rows measure the sign-in.
    void initTestCase()
    {
        TWindowFixture warm;
        warm.Open(warm.Setup(QStringLiteral("http://127.0.0.1:9/")));
        QTest::qWait(500);
    }

    // Only 200, 204 and the 1 GB body are expected to be accepted; every other behaviour must
    // still open the site, with a false first argument.
    void opensTheSiteOnce_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<bool>("accepted");
        for (const char* name : {"200", "204"})
            QTest::newRow(name) << name << true;
        for (const char* name : {"302", "304", "401", "407", "404", "500", "refused", "unresolvable", "hang",
                                 "endless header", "dropped", "closed"})
            QTest::newRow(name) << name << false;
        QTest::newRow("1 GB body") << "1 GB body" << true;
    }

    void opensTheSiteOnce()
    {
        QFETCH(QString, behaviour);
        QFETCH(bool, accepted);
        // SignInLimit is set to this value, and the timing check allows only 1500 ms beyond it, so
        // under 4500 ms in all.
        constexpr auto kLimit = std::chrono::milliseconds(3000);

        TTestServer server;
        QString siteUrl = server.Url();
        // Cleared for refused and unresolvable, where no request ever reaches the server, so the
        // request checks below are skipped.
        bool serverSeesSignIn = true;
        qint64 bodySent = 0;
        server.Page("/", "<html><body>site</body></html>");
        if (behaviour == "refused") {
            siteUrl = QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort());
            serverSeesSignIn = false;
        } else if (behaviour == "unresolvable") {
            if (!gOwnNamespace)
                QSKIP("an unresolvable name is only tried inside a network namespace of our own, which needs root "
                      "and a machine that allows one");
            siteUrl = QStringLiteral("http://erp-site.invalid/");
            serverSeesSignIn = false;
        } else if (behaviour == "302") {
            server.Route("/login_mac", Answer(302, {{"Location", "/elsewhere"}}));
        } else if (behaviour == "401") {
            server.Route("/login_mac", Answer(401, {{"WWW-Authenticate", "Basic realm=\"erp\""}}));
        } else if (behaviour == "407") {
            server.Route("/login_mac", Answer(407, {{"Proxy-Authenticate", "Basic realm=\"erp\""}}));
        } else if (behaviour == "hang") {
            // Writes nothing and keeps the socket open, so only the sign-in limit can end the
            // wait.
            server.Route("/login_mac", [](QTcpSocket*, const TRecordedRequest&) {});
        } else if (behaviour == "dropped") {
            // abort resets the connection at once, while the closed row's disconnectFromHost ends
            // it in an orderly way with nothing written.
            server.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) { s->abort(); });
        } else if (behaviour == "closed") {
            server.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) { s->disconnectFromHost(); });
        } else if (behaviour == "endless header") {
            // Sends a status line and a header name, then never ends the header: every millisecond
            // another 64 KiB of 'a' is queued, but only while less than 1 MiB waits unsent, so the
            // server's own buffer stays bounded.
            server.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) {
                s->write("HTTP/1.1 200 OK\r\nX-Endless: ");
                // Parented to the socket, so the timer stops when the connection is destroyed.
                auto* timer = new QTimer(s);
                connect(timer, &QTimer::timeout, s, [s] {
                    if (s->bytesToWrite() < 1 << 20)
                        s->write(QByteArray(64 * 1024, 'a'));
                });
                timer->start(1);
            });
        } else if (behaviour == "1 GB body") {
            // bodySent adds up bytesWritten for a 1 GiB (1 << 30) stream; the final check requires
            // fewer than 256 MiB to have gone out, so the client must stop taking the body long
            // before its end.
            server.Route("/login_mac", [&bodySent](QTcpSocket* s, const TRecordedRequest&) {
                TTestServer::Stream(s, qint64(1) << 30, {{"Content-Type", "text/html"}});
                connect(s, &QTcpSocket::bytesWritten, s, [&bodySent](qint64 n) { bodySent += n; });
            });
        } else {
            // The remaining names are status codes; for example, "404" becomes toInt() == 404.
            server.Route("/login_mac", Answer(behaviour.toInt()));
        }

        TWindowFixture f;
        auto setup = f.Setup(siteUrl);
        setup.SignInLimit = kLimit;
        // Ticks of the window's event loop: a frozen window would not count them.
        int ticks = 0;
        // At 50 ms per tick, the check demands at least half the expected count: 3000 ms elapsed
        // needs 3000 / 50 / 2 = 30 ticks.
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(50);
        // Taken before the window opens; resident memory may then grow by less than 300 * 1024 KiB
        // during the 1 GB row.
        const long residentBefore = ResidentKiB();
        QElapsedTimer clock;
        clock.start();

        auto& window = f.Open(setup);
        // The spy attaches only after Open returns, so the test relies on SiteOpening coming later
        // from the event loop.
        QSignalSpy opening(&window, &TFrmBrowser::SiteOpening);
        QVERIFY(opening.wait(int(kLimit.count()) + 5000));
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(opening.first().at(0).toBool(), accepted);
        QVERIFY2(elapsed < kLimit.count() + 1500, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
        QVERIFY2(ticks >= elapsed / 50 / 2, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));

        const QString session = window.SessionNumber();
        const QString entryUrl = siteUrl + "?sjnumber=" + session;
        // Checked in every row, refused or not: the page always gets the site URL with ?sjnumber=
        // and this window's session number.
        QCOMPARE(window.Chromium1->page()->requestedUrl().toString(), entryUrl);

        if (serverSeesSignIn) {
            QCOMPARE(server.CountOf("/login_mac"), 1);
            const TRecordedRequest& signIn = server.Requests.first();
            // Compares only the request line up to the first CRLF, which pins the query order
            // (mac, then sjnumber) and HTTP/1.1.
            QCOMPARE(signIn.Raw.left(signIn.Raw.indexOf("\r\n")),
                     "GET /login_mac?mac=" + kTestMac.toLatin1() + "&sjnumber=" + session.toLatin1() + " HTTP/1.1");
            QCOMPARE(signIn.Header("Accept"), QByteArray("text/html, */*"));
            QCOMPARE(signIn.Header("User-Agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
            QCOMPARE(signIn.Header("Content-Type"), QByteArray("text/html"));
            QCOMPARE(signIn.Header("Host"), "127.0.0.1:" + QByteArray::number(server.Port()));
            // These contains checks search the whole raw request, path included, not just the
            // header names.
            QVERIFY(!signIn.Raw.contains("Content-Length"));
            QVERIFY(!signIn.Raw.contains("Authorization"));
            QVERIFY(!signIn.Raw.contains("Cookie"));

            // The entry request can arrive after SiteOpening, so it is polled for up to 10 s.
            QTRY_COMPARE_WITH_TIMEOUT(server.CountOf("/"), 1, 10000);
            const auto entry = std::find_if(server.Requests.begin(), server.Requests.end(),
                                            [](const auto& r) { return r.Path == "/"; });
            QCOMPARE(entry->Target, "/?sjnumber=" + session.toLatin1());
        }
        // A pause after the checks, so that a second SiteOpening or a repeated request would show
        // in the counts below.
        QTest::qWait(500);
        QCOMPARE(opening.size(), 1);
        QCOMPARE(server.CountOf("/login_mac"), serverSeesSignIn ? 1 : 0);
        if (serverSeesSignIn)
            QCOMPARE(server.CountOf("/"), 1);
        if (behaviour == "1 GB body") {
            QVERIFY2(bodySent < (qint64(256) << 20), qPrintable(QString::number(bodySent)));
            QVERIFY2(ResidentKiB() - residentBefore < 300 * 1024, "memory grew with the body");
        }
    }

    // With default trust, the connection must end with false, status 0 and a message that is not
    // an HTTP status, before any request line reaches the server. After the test authority is
    // added to the process-wide default configuration, the same URL must give 302 and exactly one
    // request line.
    void tlsChecksTheCertificate()
    {
        // A certificate for 127.0.0.1 from an authority of our own: not trusted until the test says so.
        TTestCa ca;
        const QSslConfiguration serverConfiguration = ca.ServerTls(QStringLiteral("IP:127.0.0.1"));
        QVERIFY(!ca.Certificate.isNull() && !serverConfiguration.localCertificate().isNull());

        QSslServer server;
        server.setSslConfiguration(serverConfiguration);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QByteArrayList requestLines;
        connect(&server, &QSslServer::pendingConnectionAvailable, [&] {
            // QSslServer hands out QSslSocket objects, so the cast matches the real type.
            auto* socket = static_cast<QSslSocket*>(server.nextPendingConnection());
            connect(socket, &QSslSocket::readyRead, [socket, &requestLines] {
                // readyRead can arrive before the request line is complete; nothing is answered
                // until a full line is buffered.
                if (!socket->canReadLine())
                    return;
                requestLines.append(socket->readLine().trimmed());
                socket->write("HTTP/1.1 302 Found\r\nLocation: /\r\nContent-Length: 0\r\n\r\n");
            });
        });
        const QUrl url(QStringLiteral("https://127.0.0.1:%1/login_mac?mac=AA&sjnumber=1").arg(server.serverPort()));

        TSignInClient untrusted;
        QSignalSpy refused(&untrusted, &TSignInClient::Ended);
        untrusted.Get(url, std::chrono::seconds(10));
        QVERIFY(refused.wait(10000));
        QCOMPARE(refused.first().at(0).toBool(), false);
        QCOMPARE(refused.first().at(1).toInt(), 0);
        QVERIFY2(!refused.first().at(2).toString().startsWith("HTTP"), qPrintable(refused.first().at(2).toString()));
        QVERIFY(requestLines.isEmpty());

        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        const QSslConfiguration original = trusting;
        trusting.addCaCertificates({ca.Certificate});
        QSslConfiguration::setDefaultConfiguration(trusting);
        // Puts the old default back even when a check returns early, so later tests do not trust
        // this authority.
        const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(original); });
        TSignInClient trusted;
        QSignalSpy answered(&trusted, &TSignInClient::Ended);
        trusted.Get(url, std::chrono::seconds(10));
        QVERIFY(answered.wait(10000));
        QCOMPARE(answered.first().at(1).toInt(), 302);
        QCOMPARE(answered.first().at(2).toString(), QStringLiteral("HTTP 302"));
        QCOMPARE(requestLines, QByteArrayList{"GET /login_mac?mac=AA&sjnumber=1 HTTP/1.1"});
    }

    void emptyAddressStillSignsIn()
    {
        TTestServer server;
        server.Route("/login_mac", Answer(302, {{"Location", "/"}}));
        server.Page("/", "<html><body>site</body></html>");
        TWindowFixture f;
        auto setup = f.Setup(server.Url());
        // An empty address must still produce a sign-in, with "mac=" left empty and the session
        // number kept.
        setup.MacSource = [] { return std::string(); };
        auto& window = f.Open(setup);
        QTRY_COMPARE(server.CountOf("/login_mac"), 1);
        QVERIFY(server.Requests.first().Target.startsWith("/login_mac?mac=&sjnumber=" + window.SessionNumber().toLatin1()));
    }

    void sessionSourceIsUsed()
    {
        TTestServer server;
        server.Route("/login_mac", Answer(500));
        server.Page("/", "<html><body>site</body></html>");
        TWindowFixture f;
        auto setup = f.Setup(server.Url());
        // A fixed clock and draw make the session number predictable, and a 500 answer must still
        // lead to the site entry with that same number.
        setup.Session.Now = [] { return QDateTime(QDate(2024, 3, 9), QTime(14, 7, 5)); };
        setup.Session.Draw = [] { return 7; };
        f.Open(setup);
        QTRY_COMPARE_WITH_TIMEOUT(server.CountOf("/"), 1, 10000);
        QCOMPARE(server.Requests.first().Target, QByteArray("/login_mac?mac=02-00-00-00-00-01&sjnumber=72024030914070507"));
        const auto entry = std::find_if(server.Requests.begin(), server.Requests.end(),
                                        [](const auto& r) { return r.Path == "/"; });
        QCOMPARE(entry->Target, QByteArray("/?sjnumber=72024030914070507"));
    }
};

int main(int argc, char** argv)
{
    // As root, the whole test runs in a network namespace of its own with only loopback up,
    // so a name lookup fails here and now instead of asking any server outside.
    if (geteuid() == 0)
        gOwnNamespace = unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0;
    // This attribute must be set before the QApplication is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    SignInTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "sign_in_test.moc"
