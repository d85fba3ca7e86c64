/*
 * Data-driven QtTest cases for three free functions. AsksToPrint judges from raw PDF bytes whether
 * the document asks to print as it opens. IsPdf decides from a MIME type and a file name.
 * DataUrlBytes decodes a data: URL and passes any filename parameter back through its out
 * argument. Each *_data slot builds rows of input and expected result, and the slot of the same
 * name checks one row at a time.
 */
#include <QtTest>

#include "pdf_file.h"

// What a PDF asks for as it opens, read from its bytes as the libraries write them.
class PdfFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void asksToPrint_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("print");
        // Every PDF row starts from this bare header and page tree, so only the /OpenAction text
        // appended to it decides the result.
        const QByteArray head = "%PDF-1.3\n1 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
        // The catalog has two /OpenAction keys: a destination array, then a reference to object 7.
        // The row expects true, so the later key, followed to its named Print action, has to
        // count.
        QTest::newRow("jsPDF autoPrint(): a named action by reference")
            << head + "7 0 obj\n<<\n/S /Named\n/Type /Action\n/N /Print\n>>\nendobj\n8 0 obj\n<<\n/Type /Catalog\n/Pages 1 0 R\n"
                      "/OpenAction [3 0 R /FitH null]\n/OpenAction 7 0 R\n>>\nendobj\n" << true;
        // Object 17 is defined after the catalog refers to it, so the lookup must search the whole
        // buffer, not only the text before the key.
        QTest::newRow("pdfmake print(): the reference before the object")
            << head + "12 0 obj\n<<\n/Type /Catalog\n/OpenAction 17 0 R\n>>\nendobj\n17 0 obj\n<<\n/Type /Action\n/S /Named\n/N /Print\n>>\nendobj\n"
            << true;
        QTest::newRow("a direct dictionary") << head + "2 0 obj << /Type /Catalog /OpenAction << /S /Named /N /Print >> >> endobj" << true;
        // The backslashes escape the parentheses as a PDF string needs, and the this.print call is
        // what makes the row print.
        QTest::newRow("a script that prints")
            << head + "2 0 obj << /OpenAction << /S /JavaScript /JS (this.print\\({bUI: true}\\);) >> >> endobj" << true;
        QTest::newRow("a destination only") << head + "2 0 obj << /Type /Catalog /OpenAction [3 0 R /Fit] >> endobj" << false;
        QTest::newRow("another named action") << head + "2 0 obj << /OpenAction << /S /Named /N /NextPage >> >> endobj" << false;
        // /PrintDialogX must not pass as /Print, so the name has to end where Print ends.
        QTest::newRow("a name that starts with Print") << head + "2 0 obj << /OpenAction << /S /Named /N /PrintDialogX >> >> endobj" << false;
        QTest::newRow("a reference to no object") << head + "2 0 obj << /OpenAction 99 0 R >> endobj" << false;
        // The action sits in object 17 while the catalog points at 7 0 R. A plain search for "7 0
        // obj" would match inside "17 0 obj", and the row expects false.
        QTest::newRow("a reference to an object that only ends in the same digits")
            << head + "17 0 obj << /S /Named /N /Print >> endobj 2 0 obj << /OpenAction 7 0 R >> endobj" << false;
        QTest::newRow("no open action") << head << false;
        QTest::newRow("empty") << QByteArray() << false;
        // Input that ends right after the key, with no value, must give false without reading past
        // the end.
        QTest::newRow("cut off after the key") << head + "/OpenAction" << false;
    }

    void asksToPrint()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(bool, print);
        QCOMPARE(AsksToPrint(pdf), print);
    }

    void isPdf_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pdf");
        QTest::newRow("by type") << "application/pdf" << "invoice" << true;
        // The type is compared without regard to case, and a matching type wins whatever the name
        // is.
        QTest::newRow("type in capitals") << "Application/PDF" << "x.bin" << true;
        // A specific non-PDF type outranks a .pdf file name.
        QTest::newRow("a spreadsheet named .pdf") << "application/vnd.ms-excel" << "a.pdf" << false;
        // With no type, or the generic octet-stream type below, the name's extension decides, in
        // any case.
        QTest::newRow("no type, by name") << "" << "发票.PDF" << true;
        QTest::newRow("octet stream, by name") << "application/octet-stream" << "a.pdf" << true;
        QTest::newRow("octet stream, other name") << "application/octet-stream" << "a.xlsx" << false;
    }

    void isPdf()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, name);
        QFETCH(bool, pdf);
        QCOMPARE(IsPdf(mimeType, name), pdf);
    }

    void dataUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        // The filename parameter comes back separately, and the base64 payload decodes to the
        // bytes given.
        QTest::newRow("jsPDF's, with a file name") << "data:application/pdf;filename=generated.pdf;base64,JVBERi0xLjMK"
                                                   << QByteArray("%PDF-1.3\n") << "generated.pdf";
        QTest::newRow("no file name") << "data:application/pdf;base64,JVBERi0=" << QByteArray("%PDF-") << "";
        QTest::newRow("an encoded file name") << "data:application/pdf;filename=%E5%8F%91%E7%A5%A8.pdf;base64,JVBERi0="
                                              << QByteArray("%PDF-") << "发票.pdf";
        // Without ;base64, the payload is percent-decoded instead.
        QTest::newRow("percent-encoded, not base64") << "data:text/plain,a%20b" << QByteArray("a b") << "";
        // Anything that is not a data: URL, or has no comma before its payload, gives empty bytes
        // and no name.
        QTest::newRow("not a data: address") << "blob:http://h/1" << QByteArray() << "";
        QTest::newRow("no comma") << "data:application/pdf;base64" << QByteArray() << "";
    }

    void dataUrls()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QString fileName;
        // fileName starts empty in each row, so the second compare sees only what DataUrlBytes
        // wrote.
        QCOMPARE(DataUrlBytes(url, &fileName), bytes);
        QCOMPARE(fileName, name);
    }
};

QTEST_GUILESS_MAIN(PdfFileTest)
#include "pdf_file_test.moc"
