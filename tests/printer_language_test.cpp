/*
 * Table-driven checks of PrinterLanguageOf, which reads a document's bytes, and
 * PrinterLanguageName, which turns the result into "ZPL", "EPL", "TSPL", "ESC/POS" or an empty
 * string. Real-looking label and receipt jobs are paired with near misses. A job counts only when
 * it shows both the command that starts it and the one that ends or prints it.
 */
#include <QtTest>

#include "printer_language.h"

// Documents in a label or receipt printer's language, as ERPs and label designers write them,
// and the documents that merely look a little like one.
class PrinterLanguageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recognisedByContent_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("language");
        // ESC and GS are held as byte arrays so they join literals, and arrays with zero bytes, by
        // concatenation.
        const QByteArray esc("\x1b"), gs("\x1d");
        QTest::newRow("ZPL label") << QByteArray("^XA\n^FO50,50^A0N,40,40^FDPS-7731^FS\n^BY2^FO50,100^BCN,80^FD7731^FS\n^XZ\n") << "ZPL";
        QTest::newRow("ZPL on one line, CR LF, two labels")
            << QByteArray("^XA^FO20,20^FDA^FS^XZ\r\n^XA^FO20,20^FDB^FS^XZ\r\n") << "ZPL";
        // A UTF-8 byte-order mark and a ~ command before ^XA still count as ZPL.
        QTest::newRow("ZPL after a byte-order mark and a setting")
            << QByteArray("\xEF\xBB\xBF~SD15\n^XA^PW480^FDx^FS^XZ") << "ZPL";
        // ^XA without ^XZ is rejected, and so is a complete label quoted inside HTML.
        QTest::newRow("ZPL without its end") << QByteArray("^XA^FO20,20^FDA^FS\n") << "";
        QTest::newRow("ZPL quoted in a page") << QByteArray("<pre>^XA^FDA^FS^XZ</pre>") << "";
        QTest::newRow("EPL label") << QByteArray("\nN\nq609\nQ203,26\nA26,26,0,4,1,1,N,\"PS-7731\"\nB26,80,0,1,2,6,60,B,\"7731\"\nP1\n") << "EPL";
        QTest::newRow("EPL with copies") << QByteArray("N\r\nA50,0,0,1,1,1,N,\"x\"\r\nP2,1\r\n") << "EPL";
        // An N line followed by prose and a line starting with P1 is not EPL.
        QTest::newRow("a note that starts with N") << QByteArray("N\nAbout the order\nP1 is done\n") << "";
        QTest::newRow("TSPL label") << QByteArray("SIZE 60 mm, 40 mm\nGAP 2 mm, 0 mm\nCLS\nTEXT 20,20,\"3\",0,1,1,\"PS-7731\"\nPRINT 1,1\n")
                                    << "TSPL";
        QTest::newRow("TSPL gap first") << QByteArray("GAP 3 mm,0\r\nSIZE 4,2.5\r\nCLS\r\nPRINT 2\r\n") << "TSPL";
        // SIZE and CLS without PRINT is rejected.
        QTest::newRow("TSPL without its print") << QByteArray("SIZE 60 mm, 40 mm\nCLS\n") << "";
        QTest::newRow("ESC/POS receipt with the drawer")
            << esc + "@" + esc + "a\x01" + "SHOP 0042\n" + esc + QByteArray("p\x00\x19\xfa", 4) + gs + "V\x41\x03" << "ESC/POS";
        QTest::newRow("ESC/POS without initialising, cut at the end") << esc + "!\x08" + "TOTAL 12.00\n" + gs + QByteArray("V\x00", 2) << "ESC/POS";
        // PCL (ESC E) and PJL (ESC %) also begin with ESC, and they are rejected even when GS V
        // follows.
        QTest::newRow("PCL starts with ESC E") << esc + "E" + esc + "&l0O text" + gs + "V" << "";
        QTest::newRow("PJL starts with ESC %") << esc + "%-12345X@PJL ENTER LANGUAGE=PCL\n" + esc + "d" << "";
        QTest::newRow("a PDF") << QByteArray("%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n") << "";
        QTest::newRow("CSV") << QByteArray("单号,数量\nSO-1,12\n") << "";
        QTest::newRow("empty") << QByteArray() << "";
        // The length keeps the bytes after the zero byte, so the ZPL markers inside binary data
        // reach the check and are expected to be ignored.
        QTest::newRow("a binary file") << QByteArray("PK\x03\x04\x00^XA^XZ", 10) << "";
    }

    void recognisedByContent()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, language);
        // An unrecognised document maps to an empty name.
        QCOMPARE(PrinterLanguageName(PrinterLanguageOf(document)), language);
    }
};

QTEST_GUILESS_MAIN(PrinterLanguageTest)
#include "printer_language_test.moc"
