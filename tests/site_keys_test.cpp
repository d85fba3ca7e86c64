/*
 * Sends real keys and clicks through xdotool on an X server to check that Ctrl+F, Ctrl+P, Ctrl+R
 * and F5 reach the page first. The client acts on them only when the page's keydown handler did
 * not prevent them. Each data row loads a page, in the main window or in a document window opened
 * by a real click on the page's link. The row then focuses the page and presses each key in turn.
 * The page records the keys it took in window.seen, and the server's request counts show whether a
 * reload happened. init and cleanup build and tear down the server, fixture and popups for every
 * row.
 */
#include <QApplication>
#include <QProcess>
#include <QtTest>

#include "find_bar.h"
#include "popup_window.h"
#include "run_script.h"
#include "window_fixture.h"

namespace {

// A page that owns its keys, as single-page ERPs do (its own search, print and refresh), and
// one that leaves them to the browser. Each shows where a document link opens it in a window.
const QByteArray kOwnKeys = R"(<html><head><title>own keys</title></head><body style="margin:0">
<a href="/document/own.html" target="_blank" style="position:fixed;left:10px;top:10px;width:300px;height:40px;display:block">own</a>
<p style="margin-top:80px">库存 库存</p>
<script>
 window.seen = [];
 document.addEventListener('keydown', function (e) {
   var key = (e.ctrlKey ? 'ctrl+' : '') + e.key.toLowerCase();
   if (['ctrl+f', 'ctrl+p', 'ctrl+r', 'f5'].indexOf(key) >= 0) { e.preventDefault(); window.seen.push(key); }
 });
</script></body></html>)";

// No key handler, so window.seen stays empty and every key is left to the client.
const QByteArray kPlain = R"(<html><head><title>plain</title></head><body style="margin:0">
<a href="/document/plain.html" target="_blank" style="position:fixed;left:10px;top:10px;width:300px;height:40px;display:block">plain</a>
<p style="margin-top:80px">库存 库存</p><script>window.seen = [];</script></body></html>)";

// Runs xdotool and waits for it to finish; its exit status is ignored, and the waits that follow
// show whether it worked.
void XDo(const QStringList& arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

} // namespace

// The page's keys first, with real keys on a real X server: the client's Ctrl+F, Ctrl+P,
// Ctrl+R and F5 act only where the page did not take them, in the main window and in a
// document window alike.
class SiteKeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TTestServer> FServer;
    // Rebuilt for every row, so a row starts without the previous row's window or focus.
    std::unique_ptr<TWindowFixture> FFixture;

    TFrmBrowser& Window() { return *FFixture->Window; }

private Q_SLOTS:
    // xdotool needs a real X display, so the whole test is skipped on any other Qt platform.
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X server: scripts/test provides one");
    }

    // The /document/ pages have the same content as the top-level ones, so a row can load a page
    // in the main window and let its link open the matching document page.
    void init()
    {
        FServer = std::make_unique<TTestServer>();
        FServer->Page("/own.html", kOwnKeys);
        FServer->Page("/plain.html", kPlain);
        FServer->Page("/document/own.html", kOwnKeys);
        FServer->Page("/document/plain.html", kPlain);
        FFixture = std::make_unique<TWindowFixture>();
        FFixture->OpenSite(*FServer, "<html><body>start</body></html>");
    }

    // Document windows are separate top-level widgets, so they are found and deleted here before
    // the fixture and server go.
    void cleanup()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TPopupWindow*>(w))
                delete w;
        FFixture.reset();
        FServer.reset();
    }

    void clientKeysOnlyWhereThePageLeavesThem_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("inDocumentWindow");
        QTest::addColumn<bool>("pageTakesKeys");
        QTest::newRow("main window, page takes its keys") << "/own.html" << false << true;
        QTest::newRow("main window, page leaves them") << "/plain.html" << false << false;
        QTest::newRow("document window, page takes its keys") << "/document/own.html" << true << true;
        QTest::newRow("document window, page leaves them") << "/document/plain.html" << true << false;
    }

    void clientKeysOnlyWhereThePageLeavesThem()
    {
        QFETCH(QString, page);
        QFETCH(bool, inDocumentWindow);
        QFETCH(bool, pageTakesKeys);

        TErpView* view = Window().Chromium1;
        QSignalSpy loaded(view, &QWebEngineView::loadFinished);
        // For a document-window row, mid(9) drops "/document" (9 characters), so
        // "/document/own.html" first loads "/own.html" in the main window.
        view->load(QUrl(FServer->Url(inDocumentWindow ? page.mid(9) : page)));
        QVERIFY(loaded.wait(10000));
        if (inDocumentWindow) {
            // A real click on the page's document link opens the page in a document window.
            const QPoint link = view->mapToGlobal(QPoint(100, 30));
            // Two moves 3 pixels apart make a real hover, so the window marks the link under the
            // pointer before the click.
            XDo({"mousemove", QString::number(link.x() - 3), QString::number(link.y())});
            XDo({"mousemove", QString::number(link.x()), QString::number(link.y())});
            QTRY_VERIFY_WITH_TIMEOUT(Window().IsDocumentLink(), 5000);
            XDo({"click", "1"});
            TPopupWindow* popup = nullptr;
            // Polls the top-level widgets until a visible popup appears; popup keeps pointing at
            // it.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if ((popup = qobject_cast<TPopupWindow*>(w)) && popup->isVisible())
                            return true;
                    return false;
                }(),
                10000);
            // The popup is used as the view from here on, so the key checks run in the document
            // window.
            view = popup;
        }
        // "complete0" means the page has loaded and has not yet seen any key.
        QTRY_COMPARE_WITH_TIMEOUT(RunScript(view->page(), "document.readyState + window.seen.length").toString(),
                                  QStringLiteral("complete0"), 10000);
        // The baseline for the reload checks, since the page has already been requested at least
        // once.
        int loads = FServer->CountOf(page.toLatin1());
        // The keyboard on the page, as after a click into it.
        XDo({"windowfocus", "--sync", QString::number(view->window()->winId())});
        // A point well below the link, so the click focuses the page without opening anything.
        const QPoint inside = view->mapToGlobal(QPoint(400, 300));
        XDo({"mousemove", QString::number(inside.x()), QString::number(inside.y())});
        XDo({"click", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(view->focusProxy() && view->focusProxy()->hasFocus(), 5000);

        XDo({"key", "ctrl+f"});
        if (pageTakesKeys) {
            QTRY_COMPARE_WITH_TIMEOUT(RunScript(view->page(), "window.seen.join()").toString(), QStringLiteral("ctrl+f"), 5000);
            // When the page took Ctrl+F, the view never creates a find bar at all.
            QVERIFY(!view->FindBar());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(view->FindBar() && view->FindBar()->isVisible(), 5000);
            XDo({"key", "Escape"});
            // Escape has to close the find bar and give focus back to the page, or the next key
            // would miss it.
            QTRY_VERIFY_WITH_TIMEOUT(view->FindBar()->isHidden() && view->focusProxy()->hasFocus(), 5000);
        }

        XDo({"key", "ctrl+p"});
        if (pageTakesKeys) {
            QTRY_COMPARE_WITH_TIMEOUT(RunScript(view->page(), "window.seen.join()").toString(), QStringLiteral("ctrl+f,ctrl+p"), 5000);
            // An empty name shows the print dialog was never opened.
            QVERIFY(FFixture->Prompts.PrintedDocName.isEmpty());
        } else {
            // The print dialog (answered: cancelled) for this page.
            QTRY_COMPARE_WITH_TIMEOUT(FFixture->Prompts.PrintedDocName, QStringLiteral("plain.pdf"), 5000);
        }

        // xdotool names the key "F5", and it is lowercased to match the page's e.key.toLowerCase()
        // entry "f5".
        for (const char* key : {"ctrl+r", "F5"}) {
            XDo({"key", key});
            if (pageTakesKeys) {
                QTRY_VERIFY_WITH_TIMEOUT(RunScript(view->page(), "window.seen.join()").toString().endsWith(QString(key).toLower()), 5000);
                // The page took the key, so it did not reload.
                QCOMPARE(FServer->CountOf(page.toLatin1()), loads);
            } else {
                // Each key the page leaves causes exactly one more request for the page.
                ++loads;
                QTRY_COMPARE_WITH_TIMEOUT(FServer->CountOf(page.toLatin1()), loads, 5000);
                // The reload must finish and focus must come back before the next key is sent, or
                // that key would reach nothing.
                QTRY_COMPARE_WITH_TIMEOUT(RunScript(view->page(), "document.readyState").toString(), QStringLiteral("complete"), 10000);
                QTRY_VERIFY_WITH_TIMEOUT(view->focusProxy() && view->focusProxy()->hasFocus(), 5000);
            }
        }
        // All four keys, in the order they were sent.
        if (pageTakesKeys)
            QCOMPARE(RunScript(view->page(), "window.seen.join()").toString(), QStringLiteral("ctrl+f,ctrl+p,ctrl+r,f5"));
    }
};

// A hand-written main, because the attribute must be set before the QApplication exists.
int main(int argc, char** argv)
{
    // Qt WebEngine needs shared OpenGL contexts to be set before the application object is
    // constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    SiteKeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "site_keys_test.moc"
