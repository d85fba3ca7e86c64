#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QtTest>

#include <QDirIterator>
#include <QPdfDocument>
#include <QPushButton>

#include "journal_capture.h"
#include "pdf_tools.h"
#include "pdf_window.h"
#include "popup_window.h"
#include "real_pointer.h"
#include "run_script.h"
#include "test_print_server.h"
#include "top_windows.h"
#include "window_fixture.h"
#include "window_notice.h"

namespace {

// What a click on one of the demo site's document-centre controls ends in.
enum class TOutcome {
    Saved,           // the save dialog with the named file, saved whole, and the end message
    Printed,         // the print dialog for the window's own page, which then closes
    Refused,         // no window, no request; the journal line and the notice
    Nothing,         // no window, no request, no line, no notice (nobody clicked, to the engine)
    DesktopBrowser,  // the address went to the desktop's browser; the ERP window kept its page
    FollowedHere,    // the main view went there
    Stayed,          // the ERP page stayed, the other site was not asked; the journal says why (the detail)
    BrowserMissing,  // the desktop's browser could not be started: the notice says so
    PdfShown,        // the client's PDF window, which prints and saves the PDF's own bytes
    PdfPrinted,      // the client's PDF window with the print dialog over it at once
    FramePrinted,    // the print dialog for what a hidden frame of the page holds, not the page
    QueuePrinted,    // straight to a queue of the print server, no dialog: the document's text
    PrintRefused,    // the queue cannot print it: the user told, the dialog to print elsewhere
    RawPrinted,      // a printer's own language, as the page has it, on the network printer; no dialog
    RawRefused,      // the queue cannot take it as it is: the user told, then the save dialog
};

struct TClickCase {
    QStringList Controls{};                              // the ids clicked, in order
    QString WindowPatterns{};
    bool DesktopBrowser = false;
    TOutcome Outcome = TOutcome::Nothing;
    QString Detail{};      // Saved: the file name; Refused, DesktopBrowser, FollowedHere: the address (OTHER/, SITE/)
    QString SiteLine{};    // a line the site must have logged exactly once
    QString Page = "documents.html";                     // the demo site's page the controls are on
    QString DirectPrint{};                               // the administrator's rules PATTERN>QUEUE;...
    QString Queue{};                                     // QueuePrinted: where the document lands
    QString Paper{};                                     // QueuePrinted: its paper, "WxH" mm
    QString Said{};                                      // RawRefused: what the user is told
    bool TrustOther = false;                             // the other site in TrustedOrigins
};

} // namespace

Q_DECLARE_METATYPE(TClickCase)

// The ways a script application hands out documents and other sites, clicked with the real
// pointer on the demo site's document centre, with the administrator's settings as the rows say.
class ClickOutcomesTest : public QObject {
    Q_OBJECT

    QProcess FSite;
    QString FSiteUrl;                                    // http://127.0.0.1:P/
    QString FOtherUrl;                                   // http://localhost:P/, another origin
    QString FSiteLog;
    QTemporaryDir FFolder;
    TJournalCapture FJournal;
    std::unique_ptr<TWindowFixture> FFixture;
    TTestPrintServer FPrint;
    TNetworkPrinter FLabelPrinter;                       // behind the raw queues
    QString FNoPrintServer;                              // why there is no print server of the test's own

    TFrmBrowser& Window() { return *FFixture->Window; }

    QString Journal() { return FJournal.Text(); }
    QString SiteLog()
    {
        FSiteLog += QString::fromUtf8(FSite.readAllStandardOutput());
        return FSiteLog;
    }
    QString Expand(QString text) const
    {
        return text.replace("OTHER-ORIGIN", FOtherUrl.chopped(1)).replace("OTHER/", FOtherUrl).replace("SITE/", FSiteUrl);
    }

    // The file the site sends for `path`, as a browser would get it.
    QByteArray Fetch(const QString& path)
    {
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(FSiteUrl + path)));
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(10000);
        reply->deleteLater();
        return reply->readAll();
    }

    void Click(const QString& id) { QVERIFY2(ClickElement(Window().Chromium1, id), qPrintable(id)); }

    QList<TPopupWindow*> Popups() { return TopWindows<TPopupWindow>(); }

    // What the page made last as a file (a blob), for comparing with what was saved: the page's
    // blobs are noted from here on.
    void NoteMadeFiles()
    {
        RunScript(Window().Chromium1->page(), "(function () { var make = URL.createObjectURL;"
                                              " URL.createObjectURL = function (b) { window.madeFile = b; return make.call(URL, b); }; })(); 1");
    }
    QByteArray MadeFile()
    {
        RunScript(Window().Chromium1->page(), "window.madeBytes = null; var reader = new FileReader();"
                                              " reader.onload = function () { window.madeBytes = reader.result.split(',')[1]; };"
                                              " reader.readAsDataURL(window.madeFile); 1");
        QString bytes;
        for (int tries = 0; bytes.isEmpty() && tries < 50; ++tries)
            bytes = RunScript(Window().Chromium1->page(), "window.madeBytes").toString();
        return QByteArray::fromBase64(bytes.toLatin1());
    }

    TPdfWindow* PdfWindow() { return TopWindows<TPdfWindow>().value(0); }
    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What a label or receipt row's document is: as the site sends it, or as the page made it.
    QByteArray LabelBytes(const TClickCase& click)
    {
        const QString id = click.Controls.first();
        return id.startsWith("label-") && id != "label-made" ? Fetch("labels/" + click.Detail) : MadeFile();
    }
    static bool IsLabelPage(const TClickCase& click) { return click.Page == "labels.html" || click.Page == "receipt.html"; }

    int Notices() { return Window().Chromium1->WindowNotice() ? Window().Chromium1->WindowNotice()->Appearances() : 0; }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X server: scripts/test provides one");
        FSite.start(DEMO_SITE_PATH, {"0"});
        QVERIFY(FSite.waitForReadyRead(10000));
        FSiteUrl = QString::fromUtf8(FSite.readLine()).trimmed().section(' ', -1);
        QVERIFY2(FSiteUrl.startsWith("http://127.0.0.1:"), qPrintable(FSiteUrl));
        FOtherUrl = QString(FSiteUrl).replace("127.0.0.1", "localhost");
        // A desktop browser of the test's own: it notes the address it was given, or fails.
        const QString bin = FFolder.filePath("bin");
        QDir().mkpath(bin);
        QFile opener(bin + "/xdg-open");
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\n[ -e \"$0.fails\" ] && exit 3\necho \"$1\" >> \"$0.opened\"\n");
        opener.close();
        opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
        qputenv("PATH", (bin + ':').toUtf8() + qgetenv("PATH"));
        QVERIFY(FJournal.Start(FFolder.filePath("journal")));
        FNoPrintServer = FPrint.Start();
        if (FNoPrintServer.isEmpty()) {
            QVERIFY(FPrint.AddQueue("Office", "A4"));
            QVERIFY(FPrint.AddQueue("Labels", "A6"));
            QVERIFY(FLabelPrinter.Listen());
            for (const char* queue : {"Zebra", "Receipt", "ZebraStopped", "ZebraClosed"})
                QVERIFY(TTestPrintServer::AddRawQueue(queue, FLabelPrinter.Port()));
            QVERIFY(TTestPrintServer::Command("cupsdisable", {"ZebraStopped"}));
            QVERIFY(TTestPrintServer::Command("cupsreject", {"ZebraClosed"}));
        }
    }

    void cleanupTestCase()
    {
        FSite.terminate();
        FSite.waitForFinished();
    }

    void cleanup()
    {
        for (TPopupWindow* popup : Popups())
            delete popup;
        delete PdfWindow();
        FFixture.reset();
        QFile::remove(FFolder.filePath("bin/xdg-open.opened"));
        QFile::remove(FFolder.filePath("bin/xdg-open.fails"));
        FLabelPrinter.Received.clear();
    }

    void clickLeadsWhereTheSettingsSay_data()
    {
        QTest::addColumn<TClickCase>("click");
        const QString documents = "/printview;/invoice/;/export/post";
        const auto Row = [](const char* name, const TClickCase& click) { QTest::newRow(name) << click; };
        // By default: blobs are saved, a button's window is refused and says so.
        Row("blob after fetch, revoked at once", {{"blob-fetch"}, "", false, TOutcome::Saved, "订单导出.csv", "export GET /export/orders.csv"});
        Row("blob after XHR POST, clicked in a timer",
            {{"blob-xhr"}, "", false, TOutcome::Saved, "订单导出（POST）.csv", "export POST /export/orders.csv"});
        Row("blob link in a modal, target=_blank",
            {{"blob-modal-open", "blob-modal"}, "", false, TOutcome::Saved, "订单（对话框）.csv", "export GET /export/orders.csv"});
        Row("print view refused", {{"print-view"}, "", false, TOutcome::Refused, "SITE/printview?trigger_print=1", ""});
        Row("inline PDF refused", {{"invoice-pdf"}, "", false, TOutcome::Refused, "SITE/invoice/INV-2026-0042.pdf", ""});
        Row("posted form refused", {{"post-export"}, "", false, TOutcome::Refused, "SITE/export/post", ""});
        Row("storm of windows: one notice", {{"storm"}, "", false, TOutcome::Refused, "SITE/printview?n=0", ""});
        Row("other site's window refused", {{"other-window"}, "", false, TOutcome::Refused, "OTHER/about.html", ""});
        Row("other site's link refused", {{"other-link"}, "", false, TOutcome::Stayed,
                                          "link refused: OTHER-ORIGIN (another site, not in TrustedOrigins, and OtherSites is in-client)", ""});
        // With the document windows named: each delivers.
        Row("print view prints its own page",
            {{"print-view"}, documents, false, TOutcome::Printed, "PRINT-VIEW SO-100042", "printview /printview?trigger_print=1"});
        Row("inline PDF shown", {{"invoice-pdf"}, documents, false, TOutcome::PdfShown, "INVOICE INV-2026-0042", "invoice INV-2026-0042"});
        Row("posted form saved, posted once",
            {{"post-export"}, documents, false, TOutcome::Saved, "库存导出.xlsx", "export POST /export/post report=stock"});
        Row("window 6 s after the click", {{"late-window"}, documents, false, TOutcome::Nothing, "", ""});
        // Other sites in the desktop's browser, when clicked; a page sent there stays.
        Row("link to the desktop browser", {{"other-link"}, "", true, TOutcome::DesktopBrowser, "OTHER/about.html", ""});
        Row("window to the desktop browser", {{"other-window"}, "", true, TOutcome::DesktopBrowser, "OTHER/about.html", ""});
        Row("target=_blank to the desktop browser", {{"other-tab"}, "", true, TOutcome::DesktopBrowser, "OTHER/about.html", ""});
        Row("the site's redirect refused", {{"redirect-away"}, "", true, TOutcome::Stayed,
                                            "refused content from OTHER-ORIGIN (page; not the site and not in TrustedOrigins)", "redirect /go/help"});
        Row("a script's navigation refused", {{"script-away"}, "", true, TOutcome::Stayed,
                                              "refused content from OTHER-ORIGIN (page; not the site and not in TrustedOrigins)", ""});
        Row("a trusted site's link followed", {{"other-link"}, "", true, TOutcome::FollowedHere, "OTHER/about.html", "", "documents.html",
                                               "", "", "", "", true});
        Row("no desktop browser", {{"other-link"}, "", true, TOutcome::BrowserMissing, "", ""});
        // Documents the real libraries make in the page and save.
        const QString libraries = "library-documents.html";
        Row("pdfmake download()", {{"pdfmake-download"}, "", false, TOutcome::Saved, "发票 PDFMAKE-0042.pdf", "", libraries});
        Row("jsPDF save()", {{"jspdf-save"}, "", false, TOutcome::Saved, "送货单 JSPDF-0042.pdf", "", libraries});
        Row("SheetJS writeFile()", {{"sheetjs-writefile"}, "", false, TOutcome::Saved, "库存 SHEETJS.xlsx", "", libraries});
        Row("ExcelJS with FileSaver saveAs()", {{"exceljs-saveas"}, "", false, TOutcome::Saved, "订单 EXCELJS.xlsx", "", libraries});
        // Shown in the client's PDF window, whatever the patterns: a window the page filled itself.
        Row("pdfmake open()", {{"pdfmake-open"}, "", false, TOutcome::PdfShown, "INVOICE PDFMAKE-0043", "", libraries});
        Row("jsPDF bloburl in window.open", {{"jspdf-bloburl"}, "", false, TOutcome::PdfShown, "DELIVERY JSPDF-0043", "", libraries});
        Row("jsPDF dataurlnewwindow", {{"jspdf-dataurlnewwindow"}, "", false, TOutcome::PdfShown, "DELIVERY JSPDF-0044", "", libraries});
        Row("pdfmake print()", {{"pdfmake-print"}, "", false, TOutcome::PdfPrinted, "INVOICE PDFMAKE-0044", "", libraries});
        Row("jsPDF autoPrint()", {{"jspdf-autoprint"}, "", false, TOutcome::PdfPrinted, "DELIVERY JSPDF-0045", "", libraries});
        // A hidden frame's print prints the frame.
        Row("print-js html", {{"printjs-html"}, "", false, TOutcome::FramePrinted, "PICKING-SLIP PS-7731", "", libraries});
        Row("print-js pdf", {{"printjs-pdf"}, "", false, TOutcome::FramePrinted, "INVOICE PRINTJS-0042", "", libraries});
        // Windows the page opens empty: what it writes is printed; one that stays empty goes unseen.
        Row("slip written into an empty window and printed", {{"written-slip"}, "", false, TOutcome::Printed, "WRITTEN-SLIP PS-7732", ""});
        Row("empty window that stays empty", {{"empty-window"}, "", false, TOutcome::Refused, "about:blank", ""});
        // Straight to the administrator's queues, no dialog; the dialog where no rule matches.
        Row("print view to its queue", {{"print-view"}, documents, false, TOutcome::QueuePrinted, "PRINT-VIEW SO-100042", "", "documents.html",
                                        "/printview>Labels", "Labels"});
        Row("PDF asking to be printed to its queue", {{"jspdf-autoprint"}, "", false, TOutcome::QueuePrinted, "DELIVERY JSPDF-0045", "",
                                                      libraries, "/library-documents>Office", "Office"});
        Row("frame's print to its queue, two rules", {{"printjs-html"}, "", false, TOutcome::QueuePrinted, "PICKING-SLIP PS-7731", "",
                                                      libraries, "/printview>Office;/library-documents>Labels", "Labels"});
        Row("no rule matches: the dialog", {{"printjs-html"}, "", false, TOutcome::FramePrinted, "PICKING-SLIP PS-7731", "", libraries,
                                            "/printview>Office"});
        // The paper: the page's own size if it sets one, else the queue's; never a forced A4.
        Row("A6 by the page's style on an A4 queue", {{"print"}, "", false, TOutcome::QueuePrinted, "SLIP-A6 PS-7733", "", "print/a6.html",
                                                      "/print/>Office", "Office", "105x148"});
        Row("the A6 queue's own paper", {{"print"}, "", false, TOutcome::QueuePrinted, "ISSUE PLAIN-7734", "", "print/plain.html",
                                         "/print/>Labels", "Labels", "105x148"});
        Row("a label size the queue lacks: told, and the dialog", {{"print"}, "", false, TOutcome::PrintRefused,
                                                                   "打印机 Office 没有单据要求的纸张（62 × 29 mm），单据未打印。", "", "print/label.html",
                                                                   "/print/>Office", "Office"});
        // Labels and receipts in the printer's own language: on the raw queue as they are, or kept.
        const QString labels = "labels.html";
        const QString labelRules = "/labels>Zebra;/receipt>Receipt";
        const auto Raw = [&](const char* name, const char* id, const QString& page, const char* file, const QString& rules, const char* queue) {
            Row(name, {{id}, "", false, TOutcome::RawPrinted, file, "", page, rules, queue});
        };
        Raw("ZPL the site serves", "label-zpl", labels, "picking-PS-7731.zpl", labelRules, "Zebra");
        Raw("ZPL made in the page", "label-made", labels, "拣货标签 PS-7731.zpl", labelRules, "Zebra");
        Raw("EPL", "label-epl", labels, "shelf-A-01-03.epl", labelRules, "Zebra");
        Row("ZPL the site shows as text in a window", {{"label-window"}, "/labels/view/", false, TOutcome::RawPrinted, "picking-PS-7731.zpl", "",
                                                       labels, labelRules, "Zebra"});
        Raw("TSPL", "label-tspl", labels, "carton-CT-0815.tspl", labelRules, "Zebra");
        Raw("ESC/POS receipt with the drawer's kick", "receipt", "receipt.html", "小票 0042.bin", labelRules, "Receipt");
        const auto Refused = [&](const char* name, const char* queue, const QString& said) {
            Row(name, {{"label-zpl"}, "", false, TOutcome::RawRefused, "picking-PS-7731.zpl", "", labels,
                       QStringLiteral("/labels>%1").arg(queue), queue, "", said});
        };
        Refused("a stopped queue: told, then saved", "ZebraStopped", "打印机 ZebraStopped 暂停，单据未打印。");
        Refused("a queue refusing jobs: told, then saved", "ZebraClosed", "打印机 ZebraClosed 不接受打印任务，单据未打印。");
        Refused("a queue with a driver: told, nothing printed, saved", "Office",
                "打印机 Office 不是直接接收打印机语言的队列（raw），标签或小票未打印。");
        Row("a label no rule names: saved", {{"label-zpl"}, "", false, TOutcome::Saved, "picking-PS-7731.zpl", "label picking-PS-7731.zpl",
                                            labels, "/receipt>Receipt"});
        Row("a text file a rule names: saved", {{"label-txt"}, "", false, TOutcome::Saved, "picking-notes.txt", "label picking-notes.txt",
                                               labels, labelRules});
        Row("a PDF download a rule names: printed as a PDF", {{"jspdf-save"}, "", false, TOutcome::QueuePrinted, "DELIVERY JSPDF-0042", "",
                                                              libraries, "/library-documents>Office", "Office"});
    }

    void clickLeadsWhereTheSettingsSay()
    {
        QFETCH(TClickCase, click);
        if (click.Outcome == TOutcome::BrowserMissing) {
            QFile fails(FFolder.filePath("bin/xdg-open.fails"));
            QVERIFY(fails.open(QIODevice::WriteOnly));
        }
        if (!click.DirectPrint.isEmpty() && !FNoPrintServer.isEmpty())
            QSKIP(qPrintable(FNoPrintServer));
        FFixture = std::make_unique<TWindowFixture>();
        FFixture->Prompts.SavePath = [this](const QString& name) { return FFolder.filePath(name); };
        FFixture->Prompts.PdfPath = FFolder.filePath("printed.pdf");
        QFile::remove(FFixture->Prompts.PdfPath);
        TBrowserSetup setup = FFixture->Setup(FSiteUrl);
        setup.DocumentWindowPatterns = click.WindowPatterns.split(';', Qt::SkipEmptyParts);
        setup.OtherSites = click.DesktopBrowser ? TOtherSites::DesktopBrowser : TOtherSites::InClient;
        if (click.TrustOther)
            setup.TrustedOrigins = {FOtherUrl.chopped(1)};
        for (const QString& rule : click.DirectPrint.split(';', Qt::SkipEmptyParts))
            setup.DirectPrint.append({rule.section('>', 0, 0), rule.section('>', 1)});
        if (!click.Queue.isEmpty())
            QFile::remove(FPrint.Output(click.Queue));
        FFixture->Open(setup);
        QSignalSpy loaded(Window().Chromium1, &QWebEngineView::loadFinished);
        QVERIFY(loaded.wait(20000));
        // The library page loads only the library whose button is clicked (its id names it): the
        // others' megabytes of script would cost every row seconds and test nothing.
        const QString use = click.Page == "library-documents.html" ? "?use=" + click.Controls.first().section('-', 0, 0) : QString();
        Window().Chromium1->load(QUrl(FSiteUrl + click.Page + use));
        QVERIFY(loaded.wait(30000));                     // the library pages are large, the machine may be busy
        NoteMadeFiles();
        RunScript(Window().Chromium1->page(), "window.pageErrors = []; window.addEventListener('error', function (e) { pageErrors.push(e.message); });"
                                              " window.addEventListener('unhandledrejection', function (e) { pageErrors.push(String(e.reason)); });"
                                              " window.openCalls = 0; (function () { var open = window.open;"
                                              " window.open = function () { ++openCalls; return open.apply(this, arguments); }; })(); 1");
        Window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Window()));
        const qsizetype journalBefore = Journal().size();
        const qsizetype siteBefore = SiteLog().size();
        const QUrl page = Window().Chromium1->url();

        for (const QString& id : click.Controls) {
            // A modal's link appears after its fetch.
            QTRY_VERIFY_WITH_TIMEOUT(RunScript(Window().Chromium1->page(), QStringLiteral("(function () { var e = document.getElementById('%1');"
                                                                                           " return !!e && e.getClientRects().length > 0; })()")
                                                                            .arg(id))
                                         .toBool(),
                                     5000);
            Click(id);
        }
        // The client's own lines: the engine may write to stderr too.
        const auto journal = [&] {
            QStringList lines = Journal().mid(journalBefore).split('\n');
            lines = lines.filter(QRegularExpression("^quorvel-erp: "));
            return lines.isEmpty() ? QString() : lines.join('\n') + '\n';
        };
        const auto site = [&] { return SiteLog().mid(siteBefore); };
        const QString detail = Expand(click.Detail);
        QString seen;  // what the site saw of the click, before the test asks it for anything
        switch (click.Outcome) {
        case TOutcome::Saved: {
            QTRY_COMPARE_WITH_TIMEOUT(FFixture->Prompts.Messages, QStringList{"文件下载完成\n" + FFolder.filePath(click.Detail)}, 10000);
            QCOMPARE(FFixture->Prompts.Suggested, QStringList{click.Detail});
            seen = site();
            QFile saved(FFolder.filePath(click.Detail));
            QVERIFY(saved.open(QIODevice::ReadOnly));
            const QByteArray data = saved.readAll();
            if (IsLabelPage(click))
                QCOMPARE(data, LabelBytes(click));
            else if (click.Page != "documents.html") {
                // Made by a library in the page: the file is what the page made, whole.
                QCOMPARE(data, MadeFile());
                QVERIFY(data.size() > 1000);
            } else if (click.Detail.endsWith(".csv"))
                QCOMPARE(data, Fetch("export/orders.csv"));
            else if (click.Detail.endsWith(".pdf"))
                QCOMPARE(data, Fetch("invoice/INV-2026-0042.pdf"));
            else
                QVERIFY(data.startsWith("PK-stock-") && data.size() == 9 + 4096);
            break;
        }
        case TOutcome::Printed: {
            QTRY_VERIFY_WITH_TIMEOUT(IsWholePdf(FFixture->Prompts.PdfPath), 15000);
            if (click.Controls.first() == "print-view")
                QCOMPARE(FFixture->Prompts.PrintedDocName, QStringLiteral("出库单 SO-100042.pdf"));
            // The window printed is the print view, and it goes when printing is over.
            QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 0, 10000);
            QProcess text;
            text.start("pdftotext", {FFixture->Prompts.PdfPath, "-"});
            QVERIFY(text.waitForFinished(10000));
            const QString printed = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(printed.contains(click.Detail), qPrintable(printed));
            QVERIFY2(!printed.contains("打印与单据"), qPrintable(printed));
            break;
        }
        case TOutcome::PdfShown:
        case TOutcome::PdfPrinted: {
            TPdfWindow* window = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((window = PdfWindow()) && window->isVisible(), 15000);
            QCOMPARE(window->Document->status(), QPdfDocument::Status::Ready);
            QVERIFY(!window->windowTitle().isEmpty());
            QCOMPARE(window->Document->pageCount(), 1);
            QVERIFY(Popups().isEmpty());
            seen = site();
            if (click.Page == "documents.html")
                QCOMPARE(window->Bytes(), Fetch("invoice/INV-2026-0042.pdf"));
            // Printed to a file: the PDF itself, with its text; at once when the PDF asks for it.
            if (click.Outcome == TOutcome::PdfShown) {
                QVERIFY(!QFile::exists(FFixture->Prompts.PdfPath));
                QTest::mouseClick(window->PrintButton, Qt::LeftButton);
            }
            QTRY_COMPARE_WITH_TIMEOUT(ReadFile(FFixture->Prompts.PdfPath), window->Bytes(), 10000);
            QProcess text;
            text.start("pdftotext", {FFixture->Prompts.PdfPath, "-"});
            QVERIFY(text.waitForFinished(10000));
            QVERIFY2(QString::fromUtf8(text.readAllStandardOutput()).contains(click.Detail), qPrintable(click.Detail));
            // Saved: the same bytes, and the end message.
            const QString name = FFixture->Prompts.PrintedDocName;
            QTest::mouseClick(window->SaveButton, Qt::LeftButton);
            QCOMPARE(ReadFile(FFolder.filePath(name)), window->Bytes());
            QCOMPARE(FFixture->Prompts.Messages, QStringList{"文件下载完成\n" + FFolder.filePath(name)});
            // Nothing of it stays in the run's folder once the window is closed.
            const QString runs = FFixture->Cache.filePath("runs");
            const auto kept = [&] {
                int files = 0;
                for (QDirIterator it(runs, {"*.pdf"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
                    ++files;
                return files;
            };
            QCOMPARE(kept(), 1);
            window->close();
            QTRY_VERIFY_WITH_TIMEOUT(!PdfWindow(), 5000);
            QCOMPARE(kept(), 0);
            break;
        }
        case TOutcome::FramePrinted: {
            QTRY_VERIFY_WITH_TIMEOUT(IsWholePdf(FFixture->Prompts.PdfPath), 15000);
            QProcess text;
            text.start("pdftotext", {FFixture->Prompts.PdfPath, "-"});
            QVERIFY(text.waitForFinished(10000));
            const QString printed = QString::fromUtf8(text.readAllStandardOutput());
            // The frame's text, and nothing of the page's buttons around it.
            QVERIFY2(printed.contains(click.Detail), qPrintable(printed));
            QVERIFY2(!printed.contains("下载发票") && !printed.contains("pdfmake"), qPrintable(printed));
            if (click.Controls.first() == "printjs-pdf")
                QCOMPARE(ReadFile(FFixture->Prompts.PdfPath), Fetch("files/invoice.pdf"));
            QCOMPARE(RunScript(Window().Chromium1->page(), "pageErrors.join('; ')").toString(), QString());
            QVERIFY(Popups().isEmpty() && !PdfWindow());
            QCOMPARE(journal(), QString());
            break;
        }
        case TOutcome::QueuePrinted: {
            // Whole once the server says the job has ended: its backend has written the file by then.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(FPrint.Output(click.Queue)).size() > 0 && TTestPrintServer::OpenJobs().isEmpty(), 20000);
            QProcess text;
            text.start("pdftotext", {FPrint.Output(click.Queue), "-"});
            QVERIFY(text.waitForFinished(10000));
            const QString printed = QString::fromUtf8(text.readAllStandardOutput());
            QVERIFY2(printed.contains(click.Detail), qPrintable(printed));
            QVERIFY2(!printed.contains("打印与单据") && !printed.contains("下载发票"), qPrintable(printed));
            QCOMPARE(FFixture->Prompts.PrintersAsked, 0);
            // Said once the client, following the job, has seen it end.
            QTRY_VERIFY2_WITH_TIMEOUT(QRegularExpression(QStringLiteral("quorvel-erp: print sent: .* -> %1 \\(job \\d+, 1 pages\\)").arg(click.Queue))
                                          .match(journal())
                                          .hasMatch(),
                                      qPrintable(journal()), 5000);
            if (!click.Paper.isEmpty())
                QCOMPARE(PdfPaper(FPrint.Output(click.Queue)), click.Paper);
            QCOMPARE(TTestPrintServer::OpenJobs(), QString());
            break;
        }
        case TOutcome::PrintRefused:
            QTRY_COMPARE_WITH_TIMEOUT(FFixture->Prompts.Messages, QStringList{click.Detail}, 20000);
            // The dialog came next: printed to a file from there.
            QTRY_VERIFY_WITH_TIMEOUT(IsWholePdf(FFixture->Prompts.PdfPath), 20000);
            QCOMPARE(FFixture->Prompts.PrintersAsked, 1);
            QVERIFY(!QFile::exists(FPrint.Output(click.Queue)));
            QVERIFY2(journal().contains(QStringLiteral("quorvel-erp: print failed: %1%2 -> %3: ").arg(FSiteUrl, click.Page, click.Queue)),
                     qPrintable(journal()));
            QCOMPARE(TTestPrintServer::OpenJobs(), QString());
            break;
        case TOutcome::RawPrinted: {
            QTRY_COMPARE_WITH_TIMEOUT(FLabelPrinter.Received.size(), 1, 20000);
            const QByteArray sent = LabelBytes(click);
            QCOMPARE(FLabelPrinter.Received.first(), sent);
            QVERIFY(FFixture->Prompts.Suggested.isEmpty() && FFixture->Prompts.Messages.isEmpty());
            QCOMPARE(FFixture->Prompts.PrintersAsked, 0);
            QVERIFY(!FFixture->Progress.isVisible());
            QTRY_VERIFY2_WITH_TIMEOUT(QRegularExpression(QStringLiteral("quorvel-erp: print sent: %1\\S+ -> %2 \\(job \\d+, raw, %3 bytes\\)")
                                                             .arg(QRegularExpression::escape(FSiteUrl), click.Queue)
                                                             .arg(sent.size()))
                                          .match(journal())
                                          .hasMatch(),
                                      qPrintable(journal()), 5000);
            QCOMPARE(TTestPrintServer::OpenJobs(), QString());
            // Once.
            QCOMPARE(journal().count(" raw, "), 1);
            QCOMPARE(FLabelPrinter.Received.size(), 1);
            break;
        }
        case TOutcome::RawRefused: {
            const QString path = FFolder.filePath(click.Detail);
            QTRY_COMPARE_WITH_TIMEOUT(FFixture->Prompts.Messages, QStringList{"文件下载完成\n" + path}, 20000);
            QCOMPARE(FFixture->Prompts.Choices, QStringList{click.Said + "\n要将“" + click.Detail + "”保存为文件吗？|保存|不保存"});
            QCOMPARE(FFixture->Prompts.Suggested, QStringList{click.Detail});
            QCOMPARE(ReadFile(path), LabelBytes(click));
            QVERIFY2(journal().contains(QStringLiteral("quorvel-erp: print failed: %1labels/%2 -> %3: ").arg(FSiteUrl, click.Detail, click.Queue)),
                     qPrintable(journal()));
            QCOMPARE(FFixture->Prompts.PrintersAsked, 0);
            QVERIFY(FLabelPrinter.Received.isEmpty() && !QFile::exists(FPrint.Output(click.Queue)));
            QCOMPARE(TTestPrintServer::OpenJobs(), QString());
            break;
        }
        case TOutcome::Refused: {
            QTRY_COMPARE_WITH_TIMEOUT(Notices(), 1, 12000);
            QVERIFY(Window().Chromium1->WindowNotice()->isVisible());
            // The engine itself blocks a click's further windows before any reaches the client:
            // a second notice would follow the first at once.
            QTest::qWait(300);
            QCOMPARE(Notices(), 1);
            const QString reason = detail == "about:blank"       ? "stayed empty"
                                   : detail.startsWith(FOtherUrl) ? "another site, and OtherSites is in-client"
                                                                  : "not a document link and not in DocumentWindowPatterns";
            QCOMPARE(journal(), QStringLiteral("quorvel-erp: window refused: %1 (opened by a click; %2)\n").arg(detail, reason));
            QVERIFY2(!site().contains("printview") && !site().contains("invoice") && !site().contains("export") &&
                         !site().contains("about"),
                     qPrintable(site()));
            break;
        }
        case TOutcome::Nothing:
            // The page asks for its window, and the client has had its turn to answer.
            QTRY_COMPARE_WITH_TIMEOUT(RunScript(Window().Chromium1->page(), "window.openCalls").toInt(), 1, 10000);
            QTest::qWait(300);
            QCOMPARE(Notices(), 0);
            QCOMPARE(journal(), QString());
            QVERIFY2(!site().contains("printview"), qPrintable(site()));
            break;
        case TOutcome::Stayed:
            QTRY_VERIFY_WITH_TIMEOUT(!journal().isEmpty(), 5000);
            QTest::qWait(500);
            QCOMPARE(journal(), "quorvel-erp: " + detail + '\n');
            QCOMPARE(Window().Chromium1->url(), page);
            QVERIFY2(!site().contains("about"), qPrintable(site()));
            QVERIFY(!QFile::exists(FFolder.filePath("bin/xdg-open.opened")));
            break;
        case TOutcome::DesktopBrowser: {
            QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(ReadFile(FFolder.filePath("bin/xdg-open.opened"))), detail + '\n', 5000);
            QCOMPARE(journal(), QStringLiteral("quorvel-erp: sent to the desktop's browser: %1\n").arg(detail));
            QCOMPARE(Window().Chromium1->url(), page);
            QVERIFY2(!site().contains("about"), qPrintable(site()));
            break;
        }
        case TOutcome::FollowedHere:
            QTRY_COMPARE_WITH_TIMEOUT(Window().Chromium1->url(), QUrl(detail), 10000);
            QVERIFY(!QFile::exists(FFolder.filePath("bin/xdg-open.opened")));
            break;
        case TOutcome::BrowserMissing:
            QTRY_COMPARE_WITH_TIMEOUT(Notices(), 1, 5000);
            QVERIFY2(Window().Chromium1->WindowNotice()->text().contains("没有设置默认浏览器"),
                     qPrintable(Window().Chromium1->WindowNotice()->text()));
            QVERIFY2(journal().contains("the desktop's browser did not open " + FOtherUrl + "about.html: xdg-open ended with status 3"),
                     qPrintable(journal()));
            QCOMPARE(Window().Chromium1->url(), page);
            break;
        }
        if (!click.SiteLine.isEmpty())
            QCOMPARE((seen.isEmpty() ? site() : seen).count(click.SiteLine), 1);
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 0, 5000);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ClickOutcomesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "click_outcomes_test.moc"
