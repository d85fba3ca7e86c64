/*
 * Checks which clicks may open popup windows, using a page whose links sit at fixed pixel places
 * so the pointer can be aimed without asking the page. Each test gets a fresh server and window in
 * init(), and cleanup() deletes them together with any popups. HoverAndWait moves the pointer
 * until the window's LastLinkUrl reports the expected link, then a click tests the policy. Popups
 * and their server requests are counted to show what opened: document links such as .XLSX in any
 * case or a document path open one. CSV and plain pages open nothing, and script-opened windows
 * need a click on a document link.
 */
#include <QApplication>
#include <QMenu>
#include <QtTest>

#include "popup_window.h"
#include "run_script.h"
#include "window_fixture.h"

namespace {

// Links at fixed places, so the pointer can be moved over them without asking the page.
const QByteArray kLinks = R"(<html><body style="margin:0">
<style>a { position: absolute; left: 10px; width: 300px; height: 30px; display: block; }</style>
<a href="/files/report.XLSX" target="_blank" style="top: 10px">report</a>
<a href="/document/list.html" target="_blank" style="top: 60px">list</a>
<a href="/sheet.csv" target="_blank" style="top: 110px">csv</a>
<a href="/page.html" target="_blank" style="top: 160px">page</a>
<a href="/files/attach.xlsx" target="_blank" style="top: 210px">attachment</a>
<a href="/files/scripted.xlsx" onclick="window.open('/page.html'); return false" style="top: 260px">scripted</a>
<a href="/files/data.xlsx" onclick="window.open('data:text/html,nothing'); return false" style="top: 310px">data</a>
</body></html>)";

// Each point is in the middle of its link: x 50 lies within left 10 to 310, and y is the link's
// top plus 15 of its 30 px height, e.g. report at top 10 gives 25. kNoLink at (600, 400) is right
// of and below every link.
const QPoint kReport(50, 25), kList(50, 75), kCsv(50, 125), kPage(50, 175), kAttachment(50, 225), kScripted(50, 275),
    kData(50, 325), kNoLink(600, 400);

// Popup windows, shown or not.
int PopupObjects()
{
    // Counts hidden popups too, so a popup that was created but never shown still fails the tests
    // that expect none.
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        count += qobject_cast<TPopupWindow*>(w) != nullptr;
    return count;
}

QList<TPopupWindow*> Popups()
{
    QList<TPopupWindow*> popups;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<TPopupWindow*>(w); popup && popup->isVisible())
            popups.append(popup);
    return popups;
}

// Any visible QMenu counts, whichever widget opened it.
bool MenuShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(w) && w->isVisible())
            return true;
    return false;
}

} // namespace

class LinkPolicyTest : public QObject {
    Q_OBJECT

    TTestServer* FServer = nullptr;
    TWindowFixture* FFixture = nullptr;

    // Valid only between init() and cleanup(), which create and delete the fixture.
    TFrmBrowser& Window() { return *FFixture->Window; }
    // A QWebEngineView takes mouse and key events through its focus proxy, so clicks and key
    // presses go there.
    QWidget* Surface() { return Window().Chromium1->focusProxy(); }

    // Moves the pointer over a point of a view (nudging it until the page reports) and waits
    // for the link report.
    void HoverAndWait(QWebEngineView* view, QPoint at, const QString& path)
    {
        // An empty path expects an empty report, meaning the pointer has left every link.
        const QString expected = path.isEmpty() ? QString() : FServer->Url(path);
        for (int i = 0; i < 50 && Window().LastLinkUrl() != expected; ++i) {
            // The one-pixel nudge makes each move a new position; 50 tries of 100 ms give the page
            // about 5 s to report.
            QTest::mouseMove(view->focusProxy(), at + QPoint(i % 2, 0));
            QTest::qWait(100);
        }
        QCOMPARE(Window().LastLinkUrl(), expected);
    }
    void HoverAndWait(QPoint at, const QString& path) { HoverAndWait(Window().Chromium1, at, path); }
    // Runs a script on the main page, to its end: a window it asks for without a click is refused
    // by then.
    void RunScript(const QString& script) { ::RunScript(Window().Chromium1->page(), script + QStringLiteral("; 1")); }

private Q_SLOTS:
    void init()
    {
        FServer = new TTestServer;
        // This page is what the report link's popup shows; popupsFollowTheSameRules clicks its csv
        // link at (50, 25).
        FServer->Page("/files/report.XLSX", R"(<html><body style="margin:0">
            <a href="/sheet.csv" target="_blank" style="position:absolute;left:10px;top:10px;width:300px;height:30px;display:block">csv</a>
            <a href="/files/more.xlsx" style="position:absolute;left:10px;top:60px;width:300px;height:30px;display:block">more</a>
            </body></html>)");
        FServer->Page("/document/list.html", "<html><body>list</body></html>");
        FServer->Page("/page.html", "<html><body>page</body></html>");
        // The attachment header turns this link into a download, with attach.xlsx as the suggested
        // name.
        FServer->Route("/files/attach.xlsx", [](QTcpSocket* s, const TRecordedRequest&) {
            TTestServer::Respond(s, 200, "data", {{"Content-Type", "application/octet-stream"},
                                                  {"Content-Disposition", "attachment; filename=\"attach.xlsx\""}});
        });
        FFixture = new TWindowFixture;
        FFixture->OpenSite(*FServer, kLinks);
        QVERIFY(Window().Chromium1->isVisible());
    }
    void cleanup()
    {
        // Every count reads all top-level widgets, so popups left over would carry into the next
        // test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TPopupWindow*>(w))
                delete w;
        delete FFixture;
        delete FServer;
    }

    void documentLinksOpenPopups_data()
    {
        QTest::addColumn<QPoint>("link");
        QTest::addColumn<QString>("path");
        QTest::newRow("upper-case .XLSX") << kReport << "/files/report.XLSX";
        QTest::newRow("doc anywhere in the path") << kList << "/document/list.html";
    }
    void documentLinksOpenPopups()
    {
        QFETCH(QPoint, link);
        QFETCH(QString, path);
        HoverAndWait(link, path);
        QTest::mouseClick(Surface(), Qt::LeftButton, {}, link);
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 1, 5000);
        // The popup must really have fetched the link's address, exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(FServer->CountOf(path.toLatin1()), 1, 5000);
        // A popup showing a page stays open, with the same policies as the main view.
        QTest::qWait(500);
        QCOMPARE(Popups().size(), 1);
        QCOMPARE(Popups().first()->contextMenuPolicy(), Qt::NoContextMenu);
        QCOMPARE(Popups().first()->page()->profile(), Window().Profile());
    }

    void otherLinksOpenNothing_data()
    {
        QTest::addColumn<QPoint>("link");
        QTest::addColumn<QString>("path");
        QTest::newRow("csv") << kCsv << "/sheet.csv";
        QTest::newRow("html") << kPage << "/page.html";
    }
    void otherLinksOpenNothing()
    {
        QFETCH(QPoint, link);
        QFETCH(QString, path);
        HoverAndWait(link, path);
        // Counting all top-level windows also catches a window that is not a TPopupWindow.
        const int windows = QApplication::topLevelWidgets().size();
        QTest::mouseClick(Surface(), Qt::LeftButton, {}, link);
        // Nothing is expected to happen, so a fixed wait stands in for waiting on an event.
        QTest::qWait(1500);
        QCOMPARE(Popups().size(), 0);
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
        QCOMPARE(FServer->CountOf(path.toLatin1()), 0);
    }

    void keyboardFocusReportsTheLink()
    {
        Window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Window()));
        // A click on empty space gives the page the focus, so Tab then reaches the first link in
        // document order, the report.
        QTest::mouseClick(Surface(), Qt::LeftButton, {}, kNoLink);
        QTest::qWait(300);  // the page takes the focus
        QTest::keyClick(Surface(), Qt::Key_Tab);
        QTRY_COMPARE_WITH_TIMEOUT(Window().LastLinkUrl(), FServer->Url("/files/report.XLSX"), 5000);
    }

    void scriptPopupsNeedAClickOnADocumentLink()
    {
        // Before any link report: refused.
        RunScript("window.open('/files/early.xlsx')");
        QCOMPARE(Popups().size(), 0);
        QCOMPARE(FServer->CountOf("/files/early.xlsx"), 0);

        // A timer while the pointer rests on a document link: refused, nobody clicked.
        HoverAndWait(kReport, "/files/report.XLSX");
        // timerFired is set only after window.open, so once it reads true the attempt has been
        // made.
        RunScript("window.timerFired = false; setTimeout(function () { window.open('/page.html'); window.timerFired = true; }, 300)");
        QTRY_VERIFY_WITH_TIMEOUT(::RunScript(Window().Chromium1->page(), "window.timerFired").toBool(), 5000);
        QCOMPARE(PopupObjects(), 0);
        QCOMPARE(FServer->CountOf("/page.html"), 0);

        // A click on a document link whose handler opens the window: the link decides, whatever
        // the window's own address.
        HoverAndWait(kScripted, "/files/scripted.xlsx");
        // The handler opens /page.html and returns false, so the link's own address is never
        // fetched; the clicked .xlsx link still allows the window.
        QTest::mouseClick(Surface(), Qt::LeftButton, {}, kScripted);
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(FServer->CountOf("/page.html"), 1, 5000);

        // Leaving the link reports an empty link, and the next popup is refused.
        HoverAndWait(kNoLink, QString());
        RunScript("window.open('/files/late.xlsx')");
        // Still only the popup opened by the scripted link.
        QCOMPARE(Popups().size(), 1);
        QCOMPARE(FServer->CountOf("/files/late.xlsx"), 0);
    }

    void refusedNavigationLeavesNoWindow()
    {
        // The handler asks for a data: address; after 4 s neither a popup object nor a hidden
        // window may remain.
        HoverAndWait(kData, "/files/data.xlsx");
        QTest::mouseClick(Surface(), Qt::LeftButton, {}, kData);
        QTest::qWait(4000);
        QCOMPARE(PopupObjects(), 0);
        QVERIFY(Window().isVisible());
    }

    void popupStormOpensNothing()
    {
        // A hundred opens with no click at all.
        RunScript("for (let i = 0; i < 100; ++i) window.open('/storm' + i);");
        QTest::qWait(1000);
        QCOMPARE(PopupObjects(), 0);
        for (const auto& request : FServer->Requests)
            QVERIFY2(!request.Path.startsWith("/storm"), request.Path.constData());
    }

    void popupsFollowTheSameRules()
    {
        HoverAndWait(kReport, "/files/report.XLSX");
        QTest::mouseClick(Surface(), Qt::LeftButton, {}, kReport);
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 1, 5000);
        TPopupWindow* popup = Popups().first();
        popup->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(popup));
        // The popup's link reports count, and its own popups are decided the same way.
        HoverAndWait(popup, QPoint(50, 25), "/sheet.csv");
        QWidget* surface = popup->focusProxy();
        // Coordinates are the popup's own; (50, 25) is its csv link, which opens nothing here
        // either.
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(50, 25));
        QTest::qWait(1500);
        QCOMPARE(Popups().size(), 1);
        QCOMPARE(FServer->CountOf("/sheet.csv"), 0);
        // No menu in the popup either.
        QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(200, 200));
        QTest::qWait(500);
        QVERIFY(!MenuShown());
        // It zooms as the main view does, and on its own.
        QTest::keyClick(popup->focusProxy(), Qt::Key_Plus, Qt::ControlModifier);
        QTRY_COMPARE(popup->zoomFactor(), 1.1);
        QCOMPARE(Window().Chromium1->zoomFactor(), 1.0);
    }

    void popupThatBecomesADownloadClosesItself()
    {
        HoverAndWait(kAttachment, "/files/attach.xlsx");
        QTest::mouseClick(Surface(), Qt::LeftButton, {}, kAttachment);
        // Suggested records the names offered for saving; the name comes from the
        // Content-Disposition header.
        QTRY_COMPARE_WITH_TIMEOUT(FFixture->Prompts.Suggested.size(), 1, 5000);
        QCOMPARE(FFixture->Prompts.Suggested.first(), QStringLiteral("attach.xlsx"));
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 0, 5000);
        QVERIFY(Window().isVisible());
    }

    void noContextMenu()
    {
        // The same click on a view with the engine's defaults does show a menu.
        QWebEngineView plain;
        plain.resize(400, 300);
        plain.setHtml("<html><body>plain</body></html>");
        plain.show();
        QSignalSpy plainLoaded(&plain, &QWebEngineView::loadFinished);
        QVERIFY(plainLoaded.wait(10000));
        QTest::mouseClick(plain.focusProxy(), Qt::RightButton, {}, QPoint(100, 100));
        QTRY_VERIFY_WITH_TIMEOUT(MenuShown(), 5000);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu*>(w))
                w->close();

        // Both empty space and a link are tried, since a link may bring its own menu.
        QTest::mouseClick(Surface(), Qt::RightButton, {}, kNoLink);
        QTest::mouseClick(Surface(), Qt::RightButton, {}, kReport);
        QTest::qWait(1000);
        QVERIFY(!MenuShown());
    }
};

QTEST_MAIN(LinkPolicyTest)
#include "link_policy_test.moc"
