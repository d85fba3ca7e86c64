/*
 * Checks IsDocumentLink, which decides from a URL string alone whether a link leads to a document.
 * The matches rows use the default patterns, and their expected results describe a
 * case-insensitive substring test over the whole URL, path, query and host included: xls, xlsx,
 * doc and docx match, while csv, html and a bare xl do not. The customPatterns rows pass an
 * explicit list, which takes the place of the defaults.
 */
#include <QtTest>

#include "document_link.h"

class DocumentLinkTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matches_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("document");
        QTest::newRow("xlsx") << "http://h/files/report.xlsx" << true;
        QTest::newRow("upper-case extension") << "http://h/files/report.XLSX" << true;
        QTest::newRow("xls") << "http://h/files/list.xls" << true;
        QTest::newRow("docx") << "http://h/a/contract.docx" << true;
        QTest::newRow("doc") << "http://h/a/minutes.Doc" << true;
        QTest::newRow("doc anywhere") << "http://h/document/list.html" << true;
        // A pattern anywhere in the URL counts, not only at the end of the path.
        QTest::newRow("in the query") << "http://h/get?name=a.xls&x=1" << true;
        // "docs" in the host name contains "doc", so even an html page there counts.
        QTest::newRow("in the host") << "http://docs.example.com/page.html" << true;
        QTest::newRow("csv") << "http://h/sheet.csv" << false;
        QTest::newRow("html") << "http://h/page.html" << false;
        QTest::newRow("xl only") << "http://h/report.xl" << false;
        QTest::newRow("empty") << "" << false;
        // Only ASCII letters are folded: a full-width "ＤＯＣ" is not "doc".
        QTest::newRow("full-width letters") << QStringLiteral("http://h/ＤＯＣ/a.html") << false;
        // İ is not an ASCII letter, so it is not folded, and the URL matches nothing.
        QTest::newRow("Turkish dotted I stays") << QStringLiteral("http://h/a.XLİX") << false;
    }
    void matches()
    {
        QFETCH(QString, url);
        QFETCH(bool, document);
        // Called with the URL only, so the default patterns apply.
        QCOMPARE(IsDocumentLink(url), document);
    }

    // An operator's own list, as a real ERP's exports and attachments need.
    void customPatterns_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("document");
        QTest::newRow("export") << "http://h/report.pl?id=3&format=XLS" << true;
        QTest::newRow("attachment") << "http://h/file.pl?ACTION=get&id=7" << true;
        QTest::newRow("other action") << "http://h/file.pl?action=list" << false;
        // A supplied list replaces the defaults, so a plain .xlsx URL no longer counts.
        QTest::newRow("default pattern not in the list") << "http://h/files/report.xlsx" << false;
    }
    void customPatterns()
    {
        QFETCH(QString, url);
        QFETCH(bool, document);
        // The patterns are lower case while the URLs say XLS and ACTION, so matching against a
        // custom list is case-insensitive too.
        QCOMPARE(IsDocumentLink(url, {QStringLiteral("format=xls"), QStringLiteral("action=get")}), document);
    }
};

QTEST_GUILESS_MAIN(DocumentLinkTest)
#include "document_link_test.moc"
