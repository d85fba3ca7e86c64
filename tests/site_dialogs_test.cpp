/*
 * Drives the main window through TWindowFixture and checks that the page's alert, confirm, prompt
 * and beforeunload dialogs, and HTTP Basic sign-in, all reach the fixture's Prompts. Prompts hands
 * back the preset answers and records each request in order. Each answer has to be set before the
 * script or load that triggers it. The sign-in test also waits a while afterwards, to show that a
 * wrong or cancelled answer neither brings the prompt back nor floods the server.
 */
#include <QtTest>

#include "notice_panel.h"
#include "run_script.h"
#include "window_fixture.h"

namespace {

// Returns an empty string while the page has no body yet, so polling it during a load does not
// fail.
QString PageText(QWebEnginePage* page)
{
    return RunScript(page, "document.body ? document.body.innerText : ''").toString();
}

} // namespace

// What the site asks of the user: its own dialogs and HTTP sign-in.
class SiteDialogsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each answer is set just before the dialog that reads it. SiteDialogs records a prompt as its
    // message and default joined with "|".
    void scriptDialogsGoThroughThePrompts()
    {
        TTestServer server;
        TWindowFixture f;
        auto& window = f.OpenSite(server, "<html><body>site</body></html>");
        QWebEnginePage* page = window.Chromium1->page();
        RunScript(page, "alert('单据已保存')");
        f.Prompts.ConfirmAnswer = false;
        QCOMPARE(RunScript(page, "confirm('删除这张单据？')"), QVariant(false));
        f.Prompts.ConfirmAnswer = true;
        QCOMPARE(RunScript(page, "confirm('确定？')"), QVariant(true));
        f.Prompts.TextAnswer = QStringLiteral("仓库 B");
        QCOMPARE(RunScript(page, "prompt('仓库名称', '仓库 A')"), QVariant(QStringLiteral("仓库 B")));
        // With no text answer the prompt counts as cancelled, and the script gets null, which
        // shows up as an invalid QVariant.
        f.Prompts.TextAnswer.reset();
        QCOMPARE(RunScript(page, "prompt('仓库名称', '仓库 A')"), QVariant());
        QCOMPARE(f.Prompts.SiteDialogs, (QStringList{"单据已保存", "删除这张单据？", "确定？", "仓库名称|仓库 A", "仓库名称|仓库 A"}));
    }

    void leavingAPageWithChangesAsksInChinese()
    {
        TTestServer server;
        server.Page("/next.html", "<html><body>next</body></html>");
        TWindowFixture f;
        auto& window = f.OpenSite(server, "<html><body><input id=i>"
                                          "<script>addEventListener('beforeunload', e => { e.preventDefault(); e.returnValue = ''; });</script>"
                                          "</body></html>");
        // The engine asks only after the user has typed into the page.
        window.activateWindow();
        // The window must be active before any real input reaches the page.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Up to 40 tries, about 10 seconds, of clicking into the input and typing, until the page
        // shows the typed text.
        for (int i = 0; i < 40 && RunScript(window.Chromium1->page(), "document.getElementById('i').value").toString().isEmpty(); ++i) {
            QTest::mouseClick(window.Chromium1->focusProxy(), Qt::LeftButton, {}, QPoint(20, 15));
            QTest::keyClicks(window.Chromium1->focusProxy(), "x");
            QTest::qWait(250);
        }
        // false means stay on the page, so the navigation below must be dropped.
        f.Prompts.ConfirmAnswer = false;
        window.Chromium1->load(QUrl(server.Url("/next.html")));
        QTRY_COMPARE_WITH_TIMEOUT(f.Prompts.SiteDialogs.size(), 1, 10000);
        // The client shows its own fixed Chinese text; it does not use any text from the page.
        QCOMPARE(f.Prompts.SiteDialogs.first(), QStringLiteral("确定要离开此页吗？您所做的更改可能不会保存。"));
        QTest::qWait(500);
        // /next.html was never requested, so staying really did keep the page.
        QCOMPARE(server.CountOf("/next.html"), 0);
    }

    // One row supplies the right credentials and the other leaves them unset, which counts as
    // cancelling.
    void httpSignInAsksOncePerAnswer_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("right credentials") << true;
        QTest::newRow("cancelled") << false;
    }
    void httpSignInAsksOncePerAnswer()
    {
        QFETCH(bool, answered);
        TTestServer server;
        // Accepts only the UTF-8 credentials clerk:秘密 in Base64; anything else gets a 401 with the
        // realm "ERP ledger".
        server.Route("/secret", [](QTcpSocket* s, const TRecordedRequest& request) {
            if (request.Header("Authorization") == "Basic " + QByteArray("clerk:秘密").toBase64())
                TTestServer::Respond(s, 200, "<html><body>ledger</body></html>", {{"Content-Type", "text/html"}});
            else
                TTestServer::Respond(s, 401, "<html><body>login required</body></html>",
                                     {{"Content-Type", "text/html"}, {"WWW-Authenticate", "Basic realm=\"ERP ledger\""}});
        });
        TWindowFixture f;
        auto& window = f.OpenSite(server, "<html><body>site</body></html>");
        if (answered)
            f.Prompts.Credentials = std::pair{QStringLiteral("clerk"), QStringLiteral("秘密")};
        QSignalSpy loaded(window.Chromium1, &QWebEngineView::loadFinished);
        window.Chromium1->load(QUrl(server.Url("/secret")));
        QVERIFY(loaded.wait(15000));
        // Asked once, recorded as host and realm joined with "|".
        QCOMPARE(f.Prompts.CredentialsAsked, QStringList{"127.0.0.1|ERP ledger"});
        // A cancelled sign-in shows the 401 body that the server sent.
        QTRY_COMPARE_WITH_TIMEOUT(PageText(window.Chromium1->page()), answered ? QStringLiteral("ledger") : QStringLiteral("login required"), 5000);
        // No retrying, no storm: what the server saw stays small.
        QTest::qWait(8000);
        QVERIFY(!window.Notice->isVisible());
        // Up to 3 requests allows for the first unauthenticated request and one authenticated one,
        // with some room for the engine.
        QVERIFY2(server.CountOf("/secret") <= 3, qPrintable(QString::number(server.CountOf("/secret"))));
        QCOMPARE(f.Prompts.CredentialsAsked.size(), 1);
    }
};

// The fixture opens real widgets, so this needs a full GUI application.
QTEST_MAIN(SiteDialogsTest)
#include "site_dialogs_test.moc"
