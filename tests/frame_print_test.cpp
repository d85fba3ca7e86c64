/*
 * Checks that a print request from a frame prints only what that frame holds, and that the page's
 * own print() prints the page. handedOverLines feeds lines straight to ReadFramePrint, which takes
 * a line only when it starts with the marker and the given token and carries something to print.
 * printsTheFrameThatAsked runs each row's script in a TErpView over a local test server.
 * TFakePrompts stands in for the save dialog, so the print lands in a PDF at PdfPath. The test
 * then reads that PDF back with pdftotext and pdfimages, and also checks the page's script errors,
 * the prompts' messages and the view's Printing() state.
 */
#include <QApplication>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>
#include <QtTest>

#include "erp_page.h"
#include "erp_view.h"
#include "fake_prompts.h"
#include "frame_print.h"
#include "pdf_tools.h"
#include "printing.h"
#include "run_script.h"
#include "test_server.h"

namespace {

// The pictures in a PDF: pdfimages lists one a line, under two lines of heading.
int PdfImages(const QString& path)
{
    // Subtracts the two heading lines from the line count: a heading plus one picture row is 3
    // lines, giving 1. Empty output trims to one empty line and gives -1, so a failed run never
    // matches an expected 0.
    return PdfTool("pdfimages", path).trimmed().split('\n').size() - 2;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // An unreadable file yields an empty array, so the byte comparison against FPdf fails instead
    // of the test stopping here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A frame's print() prints what the frame holds, however the page made the frame; the page's
// own print() prints the page.
class FramePrintTest : public QObject {
    Q_OBJECT

    QByteArray FPdf = TextPdf(QStringLiteral("FRAME-PDF-0077"));

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips every test function of the class, handedOverLines included,
        // even though that one runs no tool.
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext (poppler-utils) is missing: scripts/install-deps installs it");
    }

    void handedOverLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        // The token after the marker must equal the one handedOverLines passes to ReadFramePrint.
        // The "another token" row and "the page's own line" row differ only there and must be
        // refused.
        const QString mark = "quorvel-erp frame print T0K3N ";
        QTest::newRow("a document") << mark + R"({"title":"拣货单","base":"http://s/x","html":"<p>A</p>"})" << true << "<p>A</p>" << QByteArray() << "";
        QTest::newRow("bytes") << mark + R"({"title":"","base":"blob:http://s/1","data":"JVBERi0="})" << true << "" << QByteArray("%PDF-") << "";
        // A damaged "data" value is still taken, with empty Bytes and a Problem text, so the
        // client can say why nothing printed rather than ignore the request.
        QTest::newRow("damaged bytes") << mark + R"({"base":"blob:http://s/1","data":"JV*BERi0="})" << true << "" << QByteArray()
                                       << "the frame's document came in damaged";
        QTest::newRow("unreadable") << mark + R"({"base":"blob:http://s/1","error":"NetworkError"})" << true << "" << QByteArray()
                                    << "the frame's document could not be read: NetworkError";
        QTest::newRow("another token") << R"(quorvel-erp frame print OTHER {"html":"<p>A</p>"})" << false << "" << QByteArray() << "";
        QTest::newRow("the page's own line") << "frame print {\"html\":\"x\"}" << false << "" << QByteArray() << "";
        QTest::newRow("not JSON") << mark + "<p>A</p>" << false << "" << QByteArray() << "";
        // Valid JSON with none of html, data or error gives no document at all.
        QTest::newRow("nothing to print") << mark + R"({"title":"x"})" << false << "" << QByteArray() << "";
    }

    void handedOverLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, taken);
        // Refused lines come back as an empty optional; taken ones always carry Html, Bytes and
        // Problem, possibly empty.
        const std::optional<TFrameDocument> document = ReadFramePrint(line, "T0K3N");
        QCOMPARE(document.has_value(), taken);
        // The fields are read only for taken rows, because dereferencing an empty optional is
        // undefined.
        if (!taken)
            return;
        QTEST(document->Html, "html");
        QTEST(document->Bytes, "bytes");
        QTEST(document->Problem, "problem");
    }

    void printsTheFrameThatAsked_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<bool>("thePdf");
        // Rows that give only text expect no picture in the output and skip the byte-for-byte
        // check against FPdf.
        const auto Row = [](const char* name, const QString& script, const QStringList& printed, int pictures = 0, bool pdf = false) {
            QTest::newRow(name) << script << printed << pictures << pdf;
        };
        Row("srcdoc frame, printed by its parent, removed at once",
            "var f = document.createElement('iframe'); f.srcdoc = '<title>拣货单</title><p>SRCDOC-SLIP</p>';"
            " f.onload = function () { f.contentWindow.print(); f.remove(); }; document.body.appendChild(f);",
            {"SRCDOC-SLIP"});
        // The filled canvas is the one picture this row expects. The typed values and the second
        // option must show in the print, so the printed copy carries the form's current state, not
        // the markup as written.
        Row("frame filled, typed into and printed in one task",
            "var f = document.createElement('iframe'); document.body.appendChild(f); var d = f.contentDocument;"
            " d.write('<p>WRITTEN-SLIP</p><input id=q><textarea id=t></textarea><input type=checkbox id=c>'"
            " + '<select id=s><option>FIRST</option><option>SECOND-PICKED</option></select><canvas id=v width=200 height=60></canvas>');"
            " d.close(); d.getElementById('q').value = 'TYPED-QTY-12'; d.getElementById('t').value = 'NOTE-TYPED';"
            " d.getElementById('s').selectedIndex = 1; d.getElementById('v').getContext('2d').fillRect(0, 0, 200, 60);"
            " f.contentWindow.print(); f.remove();",
            {"WRITTEN-SLIP", "TYPED-QTY-12", "NOTE-TYPED", "SECOND-PICKED"}, 1);
        // Each way a frame is asked to print, the frame filled and printed in one task.
        Row("execCommand('print') on the frame's document",
            "var f = document.createElement('iframe'); document.body.appendChild(f); var d = f.contentDocument;"
            " d.write('<p>EXEC-SLIP</p>'); d.close(); d.execCommand('print'); f.remove();",
            {"EXEC-SLIP"});
        Row("frame reached through window.frames",
            "var f = document.createElement('iframe'); document.body.appendChild(f); var w = window.frames[window.frames.length - 1];"
            " w.document.write('<p>FRAMES-SLIP</p>'); w.document.close(); w.print(); f.remove();",
            {"FRAMES-SLIP"});
        Row("frame reached by its name, execCommand",
            "var f = document.createElement('iframe'); f.name = 'slipFrame'; document.body.append(f);"
            " window.slipFrame.document.write('<p>NAMED-SLIP</p>'); window.slipFrame.document.close();"
            " frames['slipFrame'].document.execCommand('print'); f.remove();",
            {"NAMED-SLIP"});
        Row("frame written with innerHTML, reached through window.frames",
            "var holder = document.createElement('div'); document.body.appendChild(holder); holder.innerHTML = '<iframe></iframe>';"
            " var w = window.frames[window.frames.length - 1]; w.document.write('<p>INNER-HTML-SLIP</p>'); w.document.close(); w.print();"
            " holder.remove();",
            {"INNER-HTML-SLIP"});
        // slip.html calls print() from its own onload, while /logo.png answers a second late. The
        // row's one expected picture shows the print included the slow image.
        Row("a page of the site in a frame prints itself as it loads, its picture slow",
            "var f = document.createElement('iframe'); f.src = '/slip.html'; document.body.appendChild(f);", {"SERVED-SLIP"}, 1);
        Row("frame in a frame",
            "var f = document.createElement('iframe'); f.srcdoc = '<p>OUTER</p><iframe srcdoc=\"<p>INNER-SLIP</p>\"></iframe>';"
            " f.onload = function () { f.contentDocument.querySelector('iframe').contentWindow.print(); }; document.body.appendChild(f);",
            {"INNER-SLIP"});
        // The blob address is revoked and the frame removed in the same handler that calls
        // print(), yet the output must still equal FPdf byte for byte.
        Row("PDF made in the page, in a frame, its address revoked at once",
            "fetch('/doc.pdf').then(function (r) { return r.blob(); }).then(function (b) {"
            " var f = document.createElement('iframe'); f.src = URL.createObjectURL(b);"
            " f.onload = function () { f.contentWindow.print(); URL.revokeObjectURL(f.src); f.remove(); }; document.body.appendChild(f); });",
            {"FRAME-PDF-0077"}, 0, true);
        Row("PDF of the site in a frame",
            "var f = document.createElement('iframe'); f.src = '/doc.pdf';"
            " f.onload = function () { f.contentWindow.print(); }; document.body.appendChild(f);",
            {"FRAME-PDF-0077"}, 0, true);
        // This is the only row that expects MAIN-PAGE, which turns off the check that the page's
        // heading and button are absent.
        Row("the page's own print() prints the page", "window.print();", {"MAIN-PAGE"});
    }

    void printsTheFrameThatAsked()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, printed);
        QFETCH(int, pictures);
        QFETCH(bool, thePdf);
        TTestServer server;
        server.Page("/", "<html><head><title>单据中心</title></head><body><h1>MAIN-PAGE</h1><button>下载发票</button></body></html>");
        server.Page("/slip.html", "<html><body><p>SERVED-SLIP</p><img src='/logo.png' width=40 height=40>"
                                  "<script>window.onload = function () { print(); };</script></body></html>");
        // The slip's picture comes a second late: the print waits for it.
        server.Route("/logo.png", [](QTcpSocket* socket, const TRecordedRequest&) {
            // The timer has the socket as its context, so the delayed reply is dropped if the
            // socket is destroyed first.
            QTimer::singleShot(1000, socket, [socket] {
                QImage picture(40, 40, QImage::Format_RGB32);
                picture.fill(Qt::darkBlue);
                QByteArray png;
                QBuffer buffer(&png);
                picture.save(&buffer, "PNG");
                TTestServer::Respond(socket, 200, png, {{"Content-Type", "image/png"}});
            });
        });
        // It serves the same bytes as FPdf, which the PDF rows compare the printed file against.
        server.Route("/doc.pdf", [this](QTcpSocket* socket, const TRecordedRequest&) {
            TTestServer::Respond(socket, 200, FPdf, {{"Content-Type", "application/pdf"}});
        });
        QTemporaryDir folder;
        TFakePrompts prompts;
        prompts.PdfPath = folder.filePath("printed.pdf");
        TPrinting printing(&prompts, {}, nullptr);
        TErpView view(&prompts, &printing);
        // The view is the page's parent, so the page is destroyed with the view at the end of each
        // row.
        auto* page = new TErpPage(QWebEngineProfile::defaultProfile(), &prompts, nullptr, nullptr, {}, &view);
        view.setPage(page);
        view.resize(800, 600);
        view.show();
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.load(QUrl(server.Url()));
        QVERIFY(loaded.wait(20000));
        // The error listener is installed before the row's script, so errors thrown while the
        // frame prints are collected. The test later requires the collected list to be empty.
        RunScript(page, "window.pageErrors = []; window.addEventListener('error', function (e) { pageErrors.push(e.message); }); 1");

        // The trailing " 1" makes the script end in a plain number rather than whatever its last
        // statement yields.
        RunScript(page, script + " 1");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(prompts.PdfPath).size() > 0, 20000);
        QTest::qWait(300);
        const QString text = PdfTool("pdftotext", prompts.PdfPath);
        for (const QString& expected : printed)
            QVERIFY2(text.contains(expected), qPrintable(expected + " not in: " + text));
        // When the frame alone should print, neither the page's heading nor its button label may
        // appear anywhere in the text.
        if (!printed.contains("MAIN-PAGE"))
            QVERIFY2(!text.contains("MAIN-PAGE") && !text.contains("下载发票"), qPrintable(text));
        QCOMPARE(PdfImages(prompts.PdfPath), pictures);
        if (thePdf)
            QCOMPARE(ReadFile(prompts.PdfPath), FPdf);
        QCOMPARE(RunScript(page, "pageErrors.join('; ')").toString(), QString());
        QVERIFY(prompts.Messages.isEmpty());
        // Printing() must drop back to false after the job, so a finished print leaves the view
        // ready for the next one.
        QTRY_VERIFY(!view.Printing());
    }
};

int main(int argc, char** argv)
{
    // This attribute has to be set before the QApplication exists, as Qt WebEngine requires.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    FramePrintTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "frame_print_test.moc"
