#include <QtTest>

#include "window_rules.h"

Q_DECLARE_METATYPE(TWindowVerdict)

namespace {
const QUrl kSite(QStringLiteral("http://erp.example.com:8080/"));
const QString kRefusedHere = QStringLiteral("opened by a click; not a document link and not in DocumentWindowPatterns");
const QString kRefusedOther = QStringLiteral("opened by a click; another site, and OtherSites is in-client");
}

// Where a new window leads, and which clicked links leave the client: one decision each,
// covered here without widgets.
class WindowRulesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decideWindow_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("lastLink");
        QTest::addColumn<bool>("byClick");
        QTest::addColumn<QString>("windowPatterns");
        QTest::addColumn<bool>("desktopBrowser");
        QTest::addColumn<TWindowVerdict>("verdict");
        QTest::addColumn<QString>("reason");

        const QString print = "http://erp.example.com:8080/printview?id=42";
        const QString pdf = "http://erp.example.com:8080/invoice/INV-1.PDF";
        const QString help = "https://help.example.org/guide.html";
        const auto Document = TWindowVerdict::DocumentWindow;
        const auto Browser = TWindowVerdict::DesktopBrowser;
        const auto Refused = TWindowVerdict::Refused;
        // The link last pointed at decides first, whatever the window's own address or opener.
        QTest::newRow("document link, any address") << help << "http://h/files/a.XLSX" << false << "" << false << Document << "";
        QTest::newRow("document link wins over desktop browser") << help << "http://h/a.xls" << true << "" << true << Document << "";
        // Otherwise only a click counts; a window a page opens by itself is refused silently.
        QTest::newRow("no click, pattern matches") << print << "" << false << "/printview" << true << Refused << "";
        QTest::newRow("no click, other site") << help << "" << false << "" << true << Refused << "";
        // A click's window on the site: by its own address.
        QTest::newRow("click, no patterns (the default)") << print << "" << true << "" << false << Refused << kRefusedHere;
        QTest::newRow("click, pattern") << print << "" << true << "/printview;/invoice/" << false << Document << "";
        QTest::newRow("click, pattern ignores ASCII case") << pdf << "" << true << "/invoice/inv-;.pdf" << false << Document << "";
        QTest::newRow("click, no pattern matches") << "http://erp.example.com:8080/orders" << "http://erp.example.com:8080/x.html"
                                                   << true << "/printview" << false << Refused << kRefusedHere;
        QTest::newRow("click, blob of the site") << "blob:http://erp.example.com:8080/5d1e-printview" << "" << true
                                                 << "printview" << false << Document << "";
        // The site's origin is scheme, host and port: another port or scheme is another site.
        QTest::newRow("click, same host, other port") << "http://erp.example.com:9090/printview" << "" << true << "/printview"
                                                      << false << Refused << kRefusedOther;
        QTest::newRow("click, https of the same host") << "https://erp.example.com:8080/printview" << "" << true << "/printview"
                                                       << false << Refused << kRefusedOther;
        QTest::newRow("click, host case ignored") << "http://ERP.example.com:8080/printview" << "" << true << "/printview"
                                                  << false << Document << "";
        QTest::newRow("click, other site, in the client") << help << "" << true << "/guide" << false << Refused << kRefusedOther;
        QTest::newRow("click, other site, desktop browser") << help << "" << true << "" << true << Browser << "";
        QTest::newRow("click, about:blank, desktop browser") << "about:blank" << "" << true << "" << true << Refused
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
        const TClickRules rules{kSite, {".xlsx", ".xls", "doc", ".docx"}, windowPatterns.split(';', Qt::SkipEmptyParts),
                                desktopBrowser ? TOtherSites::DesktopBrowser : TOtherSites::InClient};
        const TWindowDecision decision = DecideWindow({QUrl(requested), lastLink, byClick}, rules);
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
        QTest::newRow("the site, default port spelt out") << "http://erp.example.com:8080/" << true << false;
        QTest::newRow("not a web address") << "mailto:office@example.com" << true << false;
    }

    void linksLeaveForTheDesktopBrowser()
    {
        QFETCH(QString, target);
        QFETCH(bool, desktopBrowser);
        QFETCH(bool, leaves);
        const TClickRules rules{kSite, {}, {}, desktopBrowser ? TOtherSites::DesktopBrowser : TOtherSites::InClient};
        QCOMPARE(LeavesForDesktopBrowser(QUrl(target), rules), leaves);
    }

    void defaultPorts()
    {
        QVERIFY(IsOnSite(QUrl("https://erp.example.com:443/a"), QUrl("https://erp.example.com/")));
        QVERIFY(IsOnSite(QUrl("http://erp.example.com/a"), QUrl("http://erp.example.com:80/")));
        QVERIFY(!IsOnSite(QUrl("http://erp.example.com/a"), QUrl("https://erp.example.com/")));
    }
};

QTEST_GUILESS_MAIN(WindowRulesTest)
#include "window_rules_test.moc"
