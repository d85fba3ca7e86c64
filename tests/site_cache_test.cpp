/*
 * Runs the client as a separate process twice against a local test server, with a throwaway home
 * folder, and checks what carries over from one run to the next. The page sets a persistent
 * cookie, writes local storage, pulls two cacheable assets and one no-store script, and then
 * reports to /report what it found. The server's routes record page cookies, asset downloads and
 * reports, and Start waits on that record. The first test checks that only the cacheable assets
 * survive a clean exit, and that the run's folder is gone afterwards. The second test checks that
 * a killed run's folder is removed by the next start.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "test_server.h"

namespace {

// The page reports what this run finds of the last one, then leaves traces of its own.
const QByteArray kPage = R"(<html><head><link rel="stylesheet" href="/app.css"><script src="/app.js"></script>
<script src="/fresh.js"></script></head><body>site<script>
fetch('/report?cookie=' + encodeURIComponent(document.cookie) + '&stored=' + (localStorage.getItem('k') || ''));
localStorage.setItem('k', 'kept');
</script></body></html>)";

} // namespace

// What the client keeps between runs: the site's cacheable files, and nothing else.
class SiteCacheTest : public QObject {
    Q_OBJECT

    QTemporaryDir FHome;
    // Serves the routes set up in initTestCase, and its counts back the assertions.
    TTestServer FServer;
    // Request targets of /report, one per page load, so Start can tell when the new run's page has
    // run its script.
    QList<QByteArray> FReports;
    QList<QByteArray> FPageCookies;  // the Cookie header of each request for the page
    // Counts only full 200 responses for the two assets; a 304 revalidation returns before the
    // increment.
    int FAssetsServed = 0;

    // Derived from HOME, because Start removes XDG_CACHE_HOME and the client's cache then falls
    // under HOME/.cache.
    QDir Runs() const { return QDir(FHome.filePath(".cache/quorvel-erp/runs")); }
    // Each subfolder is one run's folder; an empty list means nothing was left behind.
    QStringList RunFolders() const { return Runs().entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    // Starts the client as the product does, with this test's home, and waits for the page's report.
    void Start(QProcess& client)
    {
        // Starts from the real environment so PATH and the rest still reach the client, then
        // overrides only what pins it to this test.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", FHome.path());
        environment.remove("XDG_CACHE_HOME");
        // Qt expects the runtime directory to be owner-only, so it is created with 0700
        // permissions before the client starts.
        environment.insert("XDG_RUNTIME_DIR", FHome.filePath("runtime"));
        // The client needs no display here.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        QDir().mkpath(FHome.filePath("runtime"));
        QFile::setPermissions(FHome.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        client.setProcessEnvironment(environment);
        // Taken before starting, so the wait below is for this run's own report and not an earlier
        // one.
        const qsizetype reports = FReports.size();
        client.start(PROBE_PATH, {FServer.Url()});
        QVERIFY(client.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(FReports.size(), reports + 1, 30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Answered with a redirect to the page.
        FServer.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Respond(s, 302, {}, {{"Location", "/"}}); });
        // Sets a cookie that lasts a day, so it would still be sent on the next run if the client
        // kept cookies on disk.
        FServer.Route("/", [this](QTcpSocket* s, const TRecordedRequest& request) {
            FPageCookies.append(request.Header("Cookie"));
            TTestServer::Respond(s, 200, kPage, {{"Content-Type", "text/html"}, {"Set-Cookie", "remembered=1; Max-Age=86400; Path=/"}});
        });
        // The path is captured by value, so each handler keeps its own asset name.
        for (const QByteArray path : {"/app.css", "/app.js"})
            FServer.Route(path, [this, path](QTcpSocket* s, const TRecordedRequest& request) {
                // For example "/app.css" gives the tag "app.css-v1" in quotes; the tag stays the
                // same across runs, so a revalidation gets a 304.
                const QByteArray etag = "\"" + path.mid(1) + "-v1\"";
                if (request.Header("If-None-Match") == etag)
                    return TTestServer::Respond(s, 304, {}, {{"ETag", etag}});
                ++FAssetsServed;
                // A body of about 200 KB with a one-day max-age, so the asset is worth caching and
                // may be cached.
                TTestServer::Respond(s, 200, "/* " + QByteArray(200000, 'a') + " */",
                                     {{"Content-Type", path.endsWith("css") ? "text/css" : "text/javascript"},
                                      {"Cache-Control", "max-age=86400"}, {"ETag", etag}});
            });
        // no-store means this script may never come from the cache, so it is fetched once per run.
        FServer.Route("/fresh.js", [](QTcpSocket* s, const TRecordedRequest&) {
            TTestServer::Respond(s, 200, "// never kept", {{"Content-Type", "text/javascript"}, {"Cache-Control", "no-store"}});
        });
        // Answers 204 with no body; the page only needs the request to arrive.
        FServer.Route("/report", [this](QTcpSocket* s, const TRecordedRequest& request) {
            FReports.append(request.Target);
            TTestServer::Respond(s, 204);
        });
    }

    // On a clean exit only the two assets may carry over; the cookie, local storage and run folder
    // must not.
    void keepsTheSitesFilesAndNothingElse()
    {
        QProcess first;
        Start(first);
        // The cookie shows up already on the first run because Set-Cookie came with the page
        // before its script ran; stored is empty because nothing has been written yet.
        QCOMPARE(FReports.last(), QByteArray("/report?cookie=remembered%3D1&stored="));
        QCOMPARE(FAssetsServed, 2);
        QCOMPARE(RunFolders().size(), 1);
        QTest::qWait(1000);  // the page's own storage written
        // terminate sends SIGTERM, and the client must treat it as a normal shutdown: exit code 0
        // and its run folder removed.
        first.terminate();  // as the session's end does
        QVERIFY(first.waitForFinished(15000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(RunFolders(), QStringList());

        QProcess second;
        Start(second);
        // Neither the first run's cookie nor its local storage; its cacheable files, yes.
        QCOMPARE(FPageCookies, (QList<QByteArray>{{}, {}}));
        // The cookie comes from this run's own Set-Cookie, and the empty stored value shows that
        // the first run's 'kept' is gone.
        QCOMPARE(FReports.last(), QByteArray("/report?cookie=remembered%3D1&stored="));
        // Still 2, so the second run took the assets from its cache or by revalidation, never by a
        // fresh download.
        QCOMPARE(FAssetsServed, 2);
        // One fetch per run, so the no-store script was never kept.
        QCOMPARE(FServer.CountOf("/fresh.js"), 2);
        second.terminate();
        QVERIFY(second.waitForFinished(15000));
    }

    // SIGKILL gives the client no chance to clean up, so its folder stays until the next client
    // starts.
    void aCrashedRunsFolderGoesAtTheNextStart()
    {
        QProcess crashed;
        Start(crashed);
        const QStringList left = RunFolders();
        QCOMPARE(left.size(), 1);
        ::kill(pid_t(crashed.processId()), SIGKILL);
        QVERIFY(crashed.waitForFinished(15000));
        QCOMPARE(RunFolders(), left);

        QProcess next;
        Start(next);
        const QStringList now = RunFolders();
        QCOMPARE(now.size(), 1);
        // A different name shows the next run made its own folder after removing the old one,
        // rather than reusing it.
        QVERIFY(now.first() != left.first());
        next.terminate();
        QVERIFY(next.waitForFinished(15000));
        QCOMPARE(RunFolders(), QStringList());
    }
};

// The test process itself needs no GUI; the client runs in its own process.
QTEST_GUILESS_MAIN(SiteCacheTest)
#include "site_cache_test.moc"
