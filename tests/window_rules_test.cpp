/*
 * Runs the window and link rules through table-driven Qt tests with no widgets. Each *_data slot
 * fills rows of inputs and expected outcomes, and its paired slot fetches one row at a time,
 * builds a TClickRules from it and compares the verdict, reason, flag or origin text that
 * DecideWindow, DecideArrival, LeavesForDesktopBrowser, IsTrustedOrigin, OriginText and IsOnSite
 * return. Every rule set is anchored on the one site origin in kSite. A refused window carries a
 * reason only when a click opened it.
 */
#include <QtTest>

#include "window_rules.h"

// Registers TWindowVerdict with the meta-type system, which QTest::addColumn and QFETCH need in
// order to store and read it in a data row.
Q_DECLARE_METATYPE(TWindowVerdict)

namespace {
// The site every rule set is built on: its scheme, host and port 8080 form the origin the rows
// compare against, so changing it shifts which rows count as the same site.
const QUrl kSite(QStringLiteral("http://erp.example.com:8080/"));
// Expected reason for a click's window on the site that neither the last link nor
// DocumentWindowPatterns turns into a document window; compared character for character with the
// decision's Reason.
const QString kRefusedHere = QStringLiteral("opened by a click; not a document link and not in DocumentWindowPatterns");
// Expected reason for a click's window on another origin while other sites stay in the client;
// DecideArrival gives the same text, and so does an empty window opened from another site's page.
const QString kRefusedOther = QStringLiteral("opened by a click; another site, and OtherSites is in-client");
}

// Where a new window leads, and which clicked links leave the client: one decision each,
// covered here without widgets.
class WindowRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decideWindow_data()
    {
        // One column per input of DecideWindow, plus the expected verdict and reason.
        // windowPatterns is one string that decideWindow splits on ';', so an empty string means
        // no patterns.
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("lastLink");
        QTest::addColumn<bool>("byClick");
        QTest::addColumn<QString>("windowPatterns");
        QTest::addColumn<bool>("desktopBrowser");
        QTest::addColumn<TWindowVerdict>("verdict");
        QTest::addColumn<QString>("reason");

        // Requested addresses shared by many rows: two on the site's origin and one on another
        // origin.
        const QString print = "http://erp.example.com:8080/printview?id=42";
        const QString pdf = "http://erp.example.com:8080/invoice/INV-1.PDF";
        const QString help = "https://help.example.org/guide.html";
        const auto Document = TWindowVerdict::DocumentWindow;
        const auto Browser = TWindowVerdict::DesktopBrowser;
        const auto Refused = TWindowVerdict::Refused;
        // The link last pointed at decides first, whatever the window's own address or opener.
        QTest::newRow("document link, any address") << help << "http://h/files/a.XLSX" << false << "" << false << Document << "";
        // A document link outranks the desktop-browser setting that would otherwise send this
        // other-site window out of the client.
        QTest::newRow("document link wins over desktop browser") << help << "http://h/a.xls" << true << "" << true << Document << "";
        // Otherwise only a click counts; a window a page opens by itself is refused silently.
        QTest::newRow("no click, pattern matches") << print << "" << false << "/printview" << true << Refused << "";
        QTest::newRow("no click, other site") << help << "" << false << "" << true << Refused << "";
        // A click's window on the site: by its own address.
        QTest::newRow("click, no patterns (the default)") << print << "" << true << "" << false << Refused << kRefusedHere;
        // The patterns arrive as one ';'-separated string; here '/printview' is the one that
        // matches.
        QTest::newRow("click, pattern") << print << "" << true << "/printview;/invoice/" << false << Document << "";
        // The PDF address is written in upper case and both patterns in lower case, so the
        // comparison folds ASCII case.
        QTest::newRow("click, pattern ignores ASCII case") << pdf << "" << true << "/invoice/inv-;.pdf" << false << Document << "";
        // The last link ends in .html, which is not in the document list, so it decides nothing
        // and the unmatched address is refused.
        QTest::newRow("click, no pattern matches") << "http://erp.example.com:8080/orders" << "http://erp.example.com:8080/x.html"
                                                   << true << "/printview" << false << Refused << kRefusedHere;
        // A window the site's page fills itself is judged by what arrives in it.
        QTest::newRow("click, blob of the site") << "blob:http://erp.example.com:8080/5d1e-printview" << "" << true
                                                 << "" << false << TWindowVerdict::Judged << "";
        // The origin inside this blob address belongs to another site, so the window is refused at
        // once rather than judged.
        QTest::newRow("click, blob of another site") << "blob:https://help.example.org/5d1e" << "" << true << "" << false << Refused
                                                     << kRefusedOther;
        // An empty window, even with a fragment, has no origin of its own; opened by a click it is
        // judged on arrival, like the two rows below.
        QTest::newRow("click, empty window") << "about:blank#blocked" << "" << true << "" << false << TWindowVerdict::Judged << "";
        QTest::newRow("click, no address") << "" << "" << true << "" << false << TWindowVerdict::Judged << "";
        QTest::newRow("click, data: PDF") << "data:application/pdf;base64,JVBERi0=" << "" << true << "" << false
                                          << TWindowVerdict::Judged << "";
        // The same empty window without a click is refused silently, as every unclicked window
        // here is.
        QTest::newRow("no click, empty window") << "about:blank" << "" << false << "" << false << Refused << "";
        // The site's origin is scheme, host and port: another port or scheme is another site.
        QTest::newRow("click, same host, other port") << "http://erp.example.com:9090/printview" << "" << true << "/printview"
                                                      << false << Refused << kRefusedOther;
        // https on the same host and port is still another origin, because the scheme differs.
        QTest::newRow("click, https of the same host") << "https://erp.example.com:8080/printview" << "" << true << "/printview"
                                                       << false << Refused << kRefusedOther;
        // Host names compare without case, so the upper-case host is the site and its pattern
        // applies.
        QTest::newRow("click, host case ignored") << "http://ERP.example.com:8080/printview" << "" << true << "/printview"
                                                  << false << Document << "";
        // '/guide' would match this path, but patterns only open windows of the site; another
        // origin kept in the client is refused.
        QTest::newRow("click, other site, in the client") << help << "" << true << "/guide" << false << Refused << kRefusedOther;
        // With other sites set to the desktop browser, a click's window elsewhere goes out, with
        // no reason.
        QTest::newRow("click, other site, desktop browser") << help << "" << true << "" << true << Browser << "";
        // mailto: has no web origin, so even the desktop-browser setting refuses it, with its own
        // reason.
        QTest::newRow("click, mailto:, desktop browser") << "mailto:office@example.com" << "" << true << "" << true << Refused
                                                            << "opened by a click; not a web address";
    }

    void decideWindow()
    {
        QFETCH(QString, requested);
        QFETCH(QString, lastLink);
        QFETCH(bool, byClick);
        QFETCH(QString, windowPatterns);
        QFETCH(bool, desktopBrowser);
        QFETCH(TWindowVerdict, verdict);
        QFETCH(QString, reason);
        // The rule fields in the order these tests fill them: site, document extensions, window
        // patterns, where other sites go, and trusted origins, left empty here.
        const TClickRules rules{kSite, {".xlsx", ".xls", "doc", ".docx"}, windowPatterns.split(';', Qt::SkipEmptyParts),
                                desktopBrowser ? TOtherSites::DesktopBrowser : TOtherSites::InClient, {}};
        // Opened from a page of the site.
        const TWindowDecision decision = DecideWindow({QUrl(requested), lastLink, byClick, QUrl(kSite.toString() + "orders")}, rules);
        QCOMPARE(decision.Verdict, verdict);
        QCOMPARE(decision.Reason, reason);
    }

    // What an empty window opened from another site's page (one the client followed a link to) is.
    void emptyWindowOfAnotherSite()
    {
        // No documents, patterns or trusted origins, so only the opener's origin can decide.
        const TClickRules rules{kSite, {}, {}, TOtherSites::InClient, {}};
        // The window is empty and clicked, but its opener is another site's page, so the window
        // counts as that site's and is refused with kRefusedOther.
        const TWindowDecision decision = DecideWindow({QUrl("about:blank"), {}, true, QUrl("https://help.example.org/")}, rules);
        QCOMPARE(decision.Verdict, TWindowVerdict::Refused);
        QCOMPARE(decision.Reason, kRefusedOther);
    }

    // Where a judged window leads once a page arrived in it.
    void decideArrival_data()
    {
        // Once a judged window has content, only the committed address and the rules count.
        QTest::addColumn<QString>("committed");
        QTest::addColumn<QString>("windowPatterns");
        QTest::addColumn<bool>("desktopBrowser");
        QTest::addColumn<TWindowVerdict>("verdict");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a print view the patterns name") << "http://erp.example.com:8080/printview?id=1" << "/printview" << false
                                                        << TWindowVerdict::DocumentWindow << "";
        QTest::newRow("a page of the site no pattern names") << "http://erp.example.com:8080/orders" << "/printview" << false
                                                             << TWindowVerdict::Refused << kRefusedHere;
        // A committed blob is judged as a page of the site; with no patterns it is refused with
        // kRefusedHere.
        QTest::newRow("a blob page") << "blob:http://erp.example.com:8080/5d1e" << "" << false << TWindowVerdict::Refused << kRefusedHere;
        QTest::newRow("another site, in the client") << "https://help.example.org/" << "" << false << TWindowVerdict::Refused
                                                     << kRefusedOther;
        QTest::newRow("another site, desktop browser") << "https://help.example.org/" << "" << true << TWindowVerdict::DesktopBrowser
                                                       << "";
    }

    void decideArrival()
    {
        QFETCH(QString, committed);
        QFETCH(QString, windowPatterns);
        QFETCH(bool, desktopBrowser);
        QFETCH(TWindowVerdict, verdict);
        QFETCH(QString, reason);
        const TClickRules rules{kSite, {}, windowPatterns.split(';', Qt::SkipEmptyParts),
                                desktopBrowser ? TOtherSites::DesktopBrowser : TOtherSites::InClient, {}};
        // DecideArrival gets no opener, click or last link, so it decides from the committed
        // address alone.
        const TWindowDecision decision = DecideArrival(QUrl(committed), rules);
        QCOMPARE(decision.Verdict, verdict);
        QCOMPARE(decision.Reason, reason);
    }

    void linksLeaveForTheDesktopBrowser_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("desktopBrowser");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("other site, desktop browser") << "https://help.example.org/" << true << true;
        QTest::newRow("other site, in the client") << "https://help.example.org/" << false << false;
        QTest::newRow("the site itself") << "http://erp.example.com:8080/orders" << true << false;
        // The site's root with its port 8080 written out stays in the client.
        QTest::newRow("the site, default port spelt out") << "http://erp.example.com:8080/" << true << false;
        // Only web addresses can leave; mailto: does not, even with the desktop-browser setting.
        QTest::newRow("not a web address") << "mailto:office@example.com" << true << false;
        // The fifth rules field lists this host's https origin, so it stays in the client even
        // when other sites go to the desktop browser.
        QTest::newRow("a trusted origin stays") << "https://sso.example.com/login?next=1" << true << false;
        // Port 8443 is not the trusted origin's implied 443, so sharing the host alone does not
        // make the address trusted.
        QTest::newRow("a trusted host on another port leaves") << "https://sso.example.com:8443/" << true << true;
    }

    void linksLeaveForTheDesktopBrowser()
    {
        QFETCH(QString, target);
        QFETCH(bool, desktopBrowser);
        QFETCH(bool, leaves);
        // Every row uses the same trusted origin; only the other-sites setting varies.
        const TClickRules rules{kSite, {}, {}, desktopBrowser ? TOtherSites::DesktopBrowser : TOtherSites::InClient,
                                {"https://sso.example.com"}};
        QCOMPARE(LeavesForDesktopBrowser(QUrl(target), rules), leaves);
    }

    // What the engine may load: the site's origin and the trusted ones, nothing else on the network.
    void trustedOrigins_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        // The text OriginText must return; an empty value skips that check.
        QTest::addColumn<QString>("origin");
        QTest::newRow("the site") << "http://erp.example.com:8080/lib/app.js?v=2" << true << "http://erp.example.com:8080";
        // ws on the site's host and port counts as the site's, as wss does for a trusted https
        // origin below.
        QTest::newRow("the site's WebSocket") << "ws://erp.example.com:8080/push" << true << "ws://erp.example.com:8080";
        // The explicit :443 is the https default, so the address matches the trusted origin, yet
        // OriginText keeps the port as written.
        QTest::newRow("a trusted origin, default port") << "https://cdn.example.com:443/x.css" << true << "https://cdn.example.com:443";
        QTest::newRow("a trusted origin's secure WebSocket") << "wss://cdn.example.com/live" << true << "wss://cdn.example.com";
        // http does not match the trusted https origin, even though the host is the same.
        QTest::newRow("a trusted host over http") << "http://cdn.example.com/x.css" << false << "http://cdn.example.com";
        QTest::newRow("the site's host, another port") << "http://erp.example.com:9090/" << false << "http://erp.example.com:9090";
        QTest::newRow("a WebSocket elsewhere") << "wss://push.example.net/customer/42" << false << "wss://push.example.net";
        // OriginText drops the path and query, leaving only scheme and host.
        QTest::newRow("another site: origin only") << "https://files.example.net/c/ACME-42.pdf?sig=9" << false
                                                   << "https://files.example.net";
        // A blob takes the origin written after 'blob:'.
        QTest::newRow("a blob of the site") << "blob:http://erp.example.com:8080/5d1e" << true << "http://erp.example.com:8080";
        QTest::newRow("a blob of another site") << "blob:https://files.example.net/5d1e" << false << "https://files.example.net";
        // data: and about:blank are trusted and have no origin text to compare.
        QTest::newRow("data:") << "data:text/plain,hello" << true << "";
        QTest::newRow("about:blank") << "about:blank" << true << "";
    }

    void trustedOrigins()
    {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        QFETCH(QString, origin);
        // Two trusted origins are passed here; the site comes from kSite.
        QCOMPARE(IsTrustedOrigin(QUrl(url), kSite, {"https://cdn.example.com", "https://sso.example.com"}), trusted);
        // Rows with an empty origin skip OriginText, so those addresses are checked for trust
        // alone.
        if (!origin.isEmpty())
            QCOMPARE(OriginText(QUrl(url)), origin);
    }

    void defaultPorts()
    {
        // An explicit default port (443 for https, 80 for http) equals the implied one, whichever
        // argument writes it. The last check shows that a different scheme still means another
        // site.
        QVERIFY(IsOnSite(QUrl("https://erp.example.com:443/a"), QUrl("https://erp.example.com/")));
        QVERIFY(IsOnSite(QUrl("http://erp.example.com/a"), QUrl("http://erp.example.com:80/")));
        QVERIFY(!IsOnSite(QUrl("http://erp.example.com/a"), QUrl("https://erp.example.com/")));
    }
};

// Runs the tests under a core application with no GUI, so they need no display.
QTEST_GUILESS_MAIN(WindowRulesTest)
#include "window_rules_test.moc"
