/*
 * Checks SafeFileName on names a site suggests. Control, bidi and other format characters become
 * underscores, folder parts are dropped and separators flattened, and dots and spaces are trimmed
 * from the ends. An empty result falls back to the URL's last path segment and then to download,
 * and an extension comes from the MIME type only when the name has none. A second table checks
 * that overlong names are cut to at most 255 UTF-8 bytes before the extension.
 */
#include <QtTest>

#include "safe_file_name.h"

// The names a site suggests, made safe to offer in the save dialog.
class SafeFileNameTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names_data()
    {
        const QString xlsxType = QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "report.xlsx" << "" << "" << "report.xlsx";
        QTest::newRow("Chinese kept") << QStringLiteral("二〇二六年报表①.xlsx") << "" << "" << QStringLiteral("二〇二六年报表①.xlsx");
        QTest::newRow("right-to-left override") << QStringLiteral("invoice\u202Excod.exe") << "" << "" << QStringLiteral("invoice_xcod.exe");
        QTest::newRow("other bidi and format characters") << QStringLiteral("a\u200Eb\u2066c\uFEFF.doc") << "" << "" << "a_b_c_.doc";
        QTest::newRow("controls") << QStringLiteral("a\nb\rc\td\ae\x1b" "f\x7fg.xls") << "" << "" << "a_b_c_d_e_f_g.xls";
        QTest::newRow("dotfile") << ".bashrc" << "" << "" << "bashrc";
        QTest::newRow("dots and spaces at the ends") << QStringLiteral(" ..report.xlsx. . ") << "" << "" << "report.xlsx";
        // The .. parts are dropped and the remaining backslashes become underscores, which leaves
        // etc_y.xlsx.
        QTest::newRow("backslash folders") << QStringLiteral("..\\..\\etc\\y.xlsx") << "" << "" << "etc_y.xlsx";
        QTest::newRow("slash folders") << "../../etc/evil.xlsx" << "" << "" << "etc_evil.xlsx";
        QTest::newRow("a party's name with a slash") << QStringLiteral("Labels-Acme/Asia 贸易 Ltd.odt") << "" << ""
                                                     << QStringLiteral("Labels-Acme_Asia 贸易 Ltd.odt");
        QTest::newRow("spaced slash") << "Party / Parties.csv" << "" << "" << "Party _ Parties.csv";
        QTest::newRow("backslash") << "a\\b.xlsx" << "" << "" << "a_b.xlsx";
        QTest::newRow("only going up") << "../../x" << "" << "" << "x";
        // When the cleaned name is empty, the URL's last path segment is used without its query;
        // if that is empty too, the name is download.
        QTest::newRow("only a separator: from the URL") << "/" << "http://h/export/parties.csv" << "" << "parties.csv";
        QTest::newRow("separators and dots: the fallback") << "./../\\." << "http://h/" << "" << "download";
        QTest::newRow("only dots: from the URL") << ".." << "http://h/files/list.xls?x=1" << "" << "list.xls";
        QTest::newRow("nothing at all") << "" << "http://h/" << "" << "download";
        // The type adds an extension only to a name without one, and octet-stream adds none.
        QTest::newRow("extension from the type") << "download" << "http://h/download?id=5" << xlsxType << "download.xlsx";
        QTest::newRow("extension kept over the type") << "a.xls" << "" << xlsxType << "a.xls";
        QTest::newRow("binary type adds nothing") << "data" << "" << "application/octet-stream" << "data";
        QTest::newRow("raw GBK bytes") << QString::fromLatin1("\xb1\xa8\xb1\xed.xlsx") << "" << "" << QStringLiteral("报表.xlsx");
        QTest::newRow("Latin-1 that is no GB18030 stays") << QStringLiteral("café.xlsx") << "" << "" << QStringLiteral("café.xlsx");
    }
    void names()
    {
        QFETCH(QString, suggested);
        QFETCH(QString, url);
        QFETCH(QString, mime);
        QFETCH(QString, safe);
        QCOMPARE(SafeFileName(suggested, QUrl(url), mime), safe);
    }

    void longNamesAreCutBeforeTheExtension_data()
    {
        QTest::addColumn<QString>("suggested");
        // The three rows come to 296 + 5 = 301 bytes, 100 × 3 + 5 = 305 bytes and 80 × 4 + 5 = 325
        // bytes in UTF-8, all over the 255-byte limit.
        QTest::newRow("300 ASCII bytes") << QString(296, u'a') + ".xlsx";
        QTest::newRow("300 bytes of UTF-8") << QString(100, QChar(0x62A5)) + ".xlsx";  // 报: 3 bytes each
        QTest::newRow("characters outside the BMP") << QString::fromUcs4(U"𠀀").repeated(80) + ".docx";
    }
    void longNamesAreCutBeforeTheExtension()
    {
        QFETCH(QString, suggested);
        const QString safe = SafeFileName(suggested);
        QVERIFY2(safe.toUtf8().size() <= 255, qPrintable(QString::number(safe.toUtf8().size())));
        // More than 240 bytes shows the name is cut near the limit, not far short of it.
        QVERIFY(safe.toUtf8().size() > 240);
        QCOMPARE(safe.section(u'.', -1), suggested.section(u'.', -1));
        // The kept stem is a prefix of the suggested name, so the cut falls at the end of the stem
        // and the extension is put back after it.
        QVERIFY(suggested.startsWith(safe.left(safe.lastIndexOf(u'.'))));
        // A cut inside a multi-byte UTF-8 character or a surrogate pair would not survive this
        // round trip.
        QCOMPARE(QString::fromUtf8(safe.toUtf8()), safe);  // no half character
    }
};

QTEST_GUILESS_MAIN(SafeFileNameTest)
#include "safe_file_name_test.moc"
