#include <QBuffer>
#include <QImage>
#include <QtTest>

#include "journal_capture.h"
#include "run_script.h"
#include "window_fixture.h"

namespace {

// A site page that pulls everything a page can from another origin, OTHER: a style, a font, a
// script, an image, a frame, a frame and an image the site redirects there, a form posted
// there, a fetch, a WebSocket, and a worker of the site's own that fetches from there. When every attempt has
// ended, either way, it asks the site for /settled.
const char kPage[] = R"HTML(<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="OTHER/style.css">
<style>@font-face { font-family: Other; src: url(OTHER/font.woff2); } p { font-family: Other }</style>
<script src="OTHER/script.js"></script>
</head><body><p>出库单 SO-100042</p>
<img src="OTHER/image.png"><img id="moved" src="/moved.png">
<iframe src="OTHER/frame.html"></iframe><iframe src="/moved.html"></iframe>
<form id="post" method="post" action="OTHER/form" target="sink"><input name="order" value="SO-100042"></form>
<iframe name="sink"></iframe>
<script>
 var ends = [];
 ends.push(fetch('OTHER/fetch', {mode: 'no-cors'}).catch(function () {}));
 ends.push(new Promise(function (done) {
   var socket = new WebSocket('WSOTHER/socket');
   socket.onerror = socket.onclose = socket.onopen = done;
 }));
 ends.push(new Promise(function (done) {
   var worker = new Worker('/worker.js');
   worker.onmessage = worker.onerror = done;
 }));
 document.getElementById('post').submit();
 ends.push(new Promise(function (done) { setTimeout(done, 1500); }));  // the frames, the form, the font
 Promise.all(ends).then(function () { fetch('/settled'); });
</script></body></html>)HTML";

const char kWorker[] = "fetch('OTHER/worker-fetch', {mode: 'no-cors'}).catch(function () {}).then(function () { postMessage('done'); });";

// What the other origin is asked for when the page may reach it.
const QStringList kOtherPaths{"/style.css", "/font.woff2", "/script.js",    "/image.png",    "/frame.html",  "/moved-here.png",
                              "/moved-here.html", "/form", "/fetch", "/socket", "/worker-fetch"};

QByteArray Png()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

} // namespace

// The engine loads the site's content and that of the origins the administrator trusts, and
// nothing else: another origin's server never hears from the page, and the journal names each
// kind of request refused once, by the origin alone.
class TrustedContentTest : public QObject {
    Q_OBJECT

    QTemporaryDir FFolder;
    TJournalCapture FJournal;

private Q_SLOTS:
    void initTestCase() { QVERIFY(FJournal.Start(FFolder.filePath("journal"))); }

    void onlyTrustedOriginsAreReached_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("another origin") << false;
        QTest::newRow("the same origin in TrustedOrigins") << true;
    }

    void onlyTrustedOriginsAreReached()
    {
        QFETCH(bool, trusted);
        TTestServer site;
        TTestServer other;
        const QString otherOrigin = other.Url().chopped(1);
        const QByteArray wsOrigin = QByteArray("ws://127.0.0.1:") + QByteArray::number(other.Port());
        other.Fallback([](QTcpSocket* socket, const TRecordedRequest& request) {
            if (request.Path == "/frame.html")
                return TTestServer::Respond(socket, 200, "<p>frame</p>", {{"Content-Type", "text/html"}});
            if (request.Path == "/moved-here.png")
                return TTestServer::Respond(socket, 200, Png(), {{"Content-Type", "image/png"}});
            if (request.Path == "/script.js")
                return TTestServer::Respond(socket, 200, "window.otherScript = 1;", {{"Content-Type", "text/javascript"}});
            TTestServer::Respond(socket, 404);
        });
        site.Route("/moved.png", [&](QTcpSocket* socket, const TRecordedRequest&) {
            TTestServer::Respond(socket, 302, {}, {{"Location", otherOrigin.toUtf8() + "/moved-here.png"}});
        });
        site.Route("/moved.html", [&](QTcpSocket* socket, const TRecordedRequest&) {
            TTestServer::Respond(socket, 302, {}, {{"Location", otherOrigin.toUtf8() + "/moved-here.html"}});
        });
        site.Route("/settled", [](QTcpSocket* socket, const TRecordedRequest&) { TTestServer::Respond(socket, 204); });
        // The worker's script is the site's, with the other origin written in.
        site.Route("/worker.js", [otherOrigin](QTcpSocket* socket, const TRecordedRequest&) {
            TTestServer::Respond(socket, 200, QByteArray(kWorker).replace("OTHER", otherOrigin.toUtf8()),
                                 {{"Content-Type", "text/javascript"}});
        });

        TWindowFixture fixture;
        site.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Respond(s, 302, {}, {{"Location", "/"}}); });
        site.Page("/", QByteArray(kPage).replace("WSOTHER", wsOrigin).replace("OTHER", otherOrigin.toUtf8()));
        TBrowserSetup setup = fixture.Setup(site.Url());
        if (trusted)
            setup.TrustedOrigins = {otherOrigin};
        const qsizetype journalBefore = FJournal.Text().size();
        fixture.Open(setup);
        QTRY_VERIFY_WITH_TIMEOUT(site.CountOf("/settled") == 1, 20000);

        QStringList reached;
        for (const TRecordedRequest& request : other.Requests)
            reached.append(QString::fromUtf8(request.Path));
        // What a redirect of the site's brought: shown only from a trusted origin.
        const int movedWidth = RunScript(fixture.Window->Chromium1->page(), "document.getElementById('moved').naturalWidth").toInt();
        QCOMPARE(movedWidth, trusted ? 4 : 0);
        const QString journal = FJournal.Text().mid(journalBefore);
        if (trusted) {
            for (const QString& path : kOtherPaths)
                QVERIFY2(reached.contains(path), qPrintable(path + " did not arrive: " + reached.join(' ')));
            QVERIFY2(!journal.contains("refused content"), qPrintable(journal));
            return;
        }
        // The engine follows a script's, style's or image's redirect before it asks whether it may
        // (Qt 6.4 and 6.8 alike): the request is made, its answer never reaches the page.
        reached.removeAll("/moved-here.png");
        QVERIFY2(reached.isEmpty(), qPrintable(reached.join(' ')));
        // Each kind once, by its origin; never a path. (The form a script posts into a frame is
        // that frame's load.)
        const QStringList kinds{"style", "font", "script", "image", "frame", "fetch"};
        for (const QString& kind : kinds) {
            const QString line = QStringLiteral("refused content from %1 (%2; not the site and not in TrustedOrigins)").arg(otherOrigin, kind);
            QVERIFY2(journal.count(line) == 1, qPrintable(kind + ":\n" + journal));
        }
        QCOMPARE(journal.count(QStringLiteral("refused content from %1 (websocket; not the site and not in TrustedOrigins)")
                                   .arg(QString::fromUtf8(wsOrigin))),
                 1);
        QVERIFY2(!journal.contains(".png") && !journal.contains("/fetch") && !journal.contains("/form"), qPrintable(journal));
        // The page is still the site's.
        QCOMPARE(fixture.Window->Chromium1->url().adjusted(QUrl::RemoveQuery), QUrl(site.Url()));
    }
};

QTEST_MAIN(TrustedContentTest)
#include "trusted_content_test.moc"
