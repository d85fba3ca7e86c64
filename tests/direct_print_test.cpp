#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QtTest>

#include "erp_page.h"
#include "erp_view.h"
#include "fake_prompts.h"
#include "journal_capture.h"
#include "pdf_tools.h"
#include "pdf_window.h"
#include "printing.h"
#include "run_script.h"
#include "settings_folder.h"
#include "test_print_server.h"
#include "test_server.h"
#include "window_manager.h"

namespace {

struct TPrintCase {
    QString Rules;                                       // DirectPrint
    QString Path;                                        // the page, on the test's site
    QString How;                                         // "page", "frame", "pdf window", "dialog to Office"
    QString Queue;                                       // where it lands; "" for nowhere
    QString Text;                                        // what is printed
    QString Size;                                        // its paper, "WxH" mm
    QString Message;                                     // what the user is told, in part; "" for nothing
    QString Journal;                                     // the journal line, in part
    int Dialogs = 0;                                     // print dialogs shown
};

} // namespace

Q_DECLARE_METATYPE(TPrintCase)

// Prints to the administrator's queues, with no dialog where a rule names the page, through a
// print server of the test's own; and every way a print cannot go where it should, told.
class DirectPrintTest : public QObject {
    Q_OBJECT

    TTestPrintServer FPrint;
    QTemporaryDir FFolder;
    TJournalCapture FJournal;

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = FPrint.Start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(FPrint.AddQueue("Office", "A4"));
        QVERIFY(FPrint.AddQueue("Labels", "A6"));
        QVERIFY(FPrint.AddQueue("Stopped", "A4"));
        QVERIFY(TTestPrintServer::Command("cupsdisable", {"Stopped"}));
        QVERIFY(FPrint.AddQueue("Closed", "A4"));
        QVERIFY(TTestPrintServer::Command("cupsreject", {"Closed"}));
        QVERIFY(FPrint.AddQueue("Broken", "A4", TTestPrintServer::kFailingFilter));
        QVERIFY(FPrint.AddQueue("Unplugged", "A4", TTestPrintServer::kHoldingFilter));
        QVERIFY(FJournal.Start(FFolder.filePath("journal")));
    }

    // What --check-config says of the rules: a queue the print server lacks is a warning, and the
    // client would start.
    void checkConfigNamesMissingQueues_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errors");
        QTest::newRow("queues all there") << "#/stock/picking>Office;/label>Labels" << 0 << "";
        QTest::newRow("a queue missing") << "/a>Office;/b>Gone;/c>Gone" << 0
                                         << "warning: DirectPrint names the print queue \"Gone\", which this workstation's print server does not have\n";
        QTest::newRow("a rule without a queue") << "/a>Office;/b" << 1 << "F/client.conf:1: DirectPrint is \"/a>Office;/b\": it must";
    }

    void checkConfigNamesMissingQueues()
    {
        QFETCH(QString, rules);
        QFETCH(int, status);
        QFETCH(QString, errors);
        const QString folder = FFolder.filePath("settings");
        QVERIFY(WriteSettingsFolder(folder, {{"client.conf", "DirectPrint=" + rules.toUtf8() + "\n"}}));
        QProcess check;
        check.start(PROBE_PATH, {"--settings=" + folder, "--check-config"});
        QVERIFY(check.waitForFinished(20000));
        QCOMPARE(check.exitCode(), status);
        const QString said = CheckConfigSaid(check);
        if (status == 0) {
            QCOMPARE(said, errors);
            QVERIFY(check.readAllStandardOutput().contains("DirectPrint=" + rules.toUtf8() + " (" + folder.toUtf8() + "/client.conf:1)"));
        } else
            QVERIFY2(said.startsWith(QString(errors).replace("F/", folder + '/')), qPrintable(said));
    }

    void printsGoWhereTheRulesSay_data()
    {
        QTest::addColumn<TPrintCase>("print");
        const auto Row = [](const char* name, const TPrintCase& print) { QTest::newRow(name) << print; };
        // Straight to the queue, no dialog.
        Row("the page, by its fragment", {"#/slip>Office", "/stock/picking#/slip/7", "page", "Office", "PICKING-7731", "210x297", "", "print sent: ", 0});
        Row("a frame's print", {"/frames>Office", "/frames.html", "frame", "Office", "FRAME-SLIP", "210x297", "", "print sent: ", 0});
        Row("a PDF window", {"/invoice>Labels", "/invoice/7.pdf", "pdf window", "Labels", "INVOICE-PDF-7", "", "", "print sent: ", 0});
        Row("two rules: the first that matches", {"/nothing>Office;/plain>Labels", "/plain.html", "page", "Labels", "PLAIN-PAGE", "105x148", "", "-> Labels (job", 0});
        // Paper: the page's own when it asks for one the queue has, else the queue's.
        Row("the page's own size on an A4 queue", {"/a6>Office", "/a6.html", "page", "Office", "A6-SLIP", "105x148", "", "print sent: ", 0});
        Row("the queue's A6 when the page asks for none", {"/plain>Labels", "/plain.html", "page", "Labels", "PLAIN-PAGE", "105x148", "", "print sent: ", 0});
        // The dialog: no rule, or a print that cannot go where the rule says.
        Row("no rule matches: the dialog", {"/other>Office", "/plain.html", "page", "", "", "", "", "", 1});
        Row("the dialog to a printer: the same way", {"", "/plain.html", "dialog to Office", "Office", "PLAIN-PAGE", "210x297", "", "print sent: ", 1});
        Row("a size the queue lacks", {"/label>Office", "/label.html", "page", "", "", "", "打印机 Office 没有单据要求的纸张（62 × 29 mm），单据未打印。",
                                       "print failed: SITE/label.html -> Office: the page asks for paper of 62 × 29 mm, which the queue does not offer", 1});
        Row("the queue missing", {"/plain>Gone", "/plain.html", "page", "", "", "", "打印机 Gone 不存在，单据未打印。",
                                  "print failed: SITE/plain.html -> Gone: no such queue", 1});
        Row("the queue stopped", {"/plain>Stopped", "/plain.html", "page", "", "", "", "打印机 Stopped 暂停，单据未打印。",
                                  "print failed: SITE/plain.html -> Stopped: the queue is stopped", 1});
        Row("the queue refusing jobs", {"/plain>Closed", "/plain.html", "page", "", "", "", "打印机 Closed 不接受打印任务，单据未打印。",
                                        "print failed: SITE/plain.html -> Closed: the queue does not accept jobs", 1});
        Row("the job failing after the server took it", {"/plain>Broken", "/plain.html", "page", "", "", "", "打印机 Broken 未能打印，单据未打印。",
                                                         "print failed: SITE/plain.html -> Broken: job ", 1});
        Row("the print server stopped", {"/plain>Office", "/plain.html", "server down", "", "", "", "无法连接打印服务器，单据未打印。",
                                         "print failed: SITE/plain.html -> Office: the print server cannot be reached", 1});
    }

    void printsGoWhereTheRulesSay()
    {
        QFETCH(TPrintCase, print);
        TTestServer site;
        site.Page("/stock/picking", "<html><head><title>拣货</title></head><body><h1>PICKING-7731</h1></body></html>");
        site.Page("/plain.html", "<html><body><p>PLAIN-PAGE</p></body></html>");
        site.Page("/a6.html", "<html><head><style>@page { size: 105mm 148mm }</style></head><body><p>A6-SLIP</p></body></html>");
        site.Page("/label.html", "<html><head><style>@page { size: 62mm 29mm; margin: 0 }</style></head><body><p>LABEL-62</p></body></html>");
        site.Page("/frames.html", "<html><body><h1>FRAMES-PAGE</h1></body></html>");
        for (const char* queue : {"Office", "Labels"})
            QFile::remove(FPrint.Output(queue));
        QList<TDirectPrintRule> rules;
        for (const QString& rule : print.Rules.split(';', Qt::SkipEmptyParts))
            rules.append({rule.section('>', 0, 0), rule.section('>', 1)});
        TFakePrompts prompts;
        if (print.How == "dialog to Office")
            prompts.PrinterName = "Office";
        TPrinting printing(&prompts, rules, nullptr);
        const qsizetype journalBefore = FJournal.Text().size();

        QPointer<TPdfWindow> pdfWindow;
        TErpView view(&prompts, &printing);
        auto* page = new TErpPage(QWebEngineProfile::defaultProfile(), &prompts, nullptr, nullptr, {}, &view);
        view.setPage(page);
        if (print.How == "pdf window") {
            const QString path = FFolder.filePath("invoice.pdf");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(TextPdf("INVOICE-PDF-7"));
            file.close();
            pdfWindow = new TPdfWindow(path, "invoice.pdf", site.Url(print.Path), &prompts, &printing);
            pdfWindow->Print();
        } else {
            view.resize(800, 600);
            view.show();
            QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
            view.load(QUrl(site.Url(print.Path)));
            QVERIFY(loaded.wait(20000));
            if (print.How == "server down")
                FPrint.Stop();
            if (print.How == "frame")
                RunScript(page, "var f = document.createElement('iframe'); f.srcdoc = '<p>FRAME-SLIP</p>';"
                                " f.onload = function () { f.contentWindow.print(); f.remove(); }; document.body.appendChild(f); 1");
            else
                RunScript(page, "window.print(); 1");
        }
        const auto printingNow = [&] { return view.Printing() || (pdfWindow && pdfWindow->Printing()); };
        QTRY_VERIFY_WITH_TIMEOUT(FJournal.Text().size() > journalBefore || prompts.PrintersAsked > 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!printingNow(), 60000);
        if (print.How == "server down")
            QCOMPARE(FPrint.Resume(), QString());

        if (!print.Queue.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(FPrint.Output(print.Queue)).size() > 0 && TTestPrintServer::OpenJobs().isEmpty(), 10000);
            const QString text = PdfTool("pdftotext", FPrint.Output(print.Queue));
            QVERIFY2(text.contains(print.Text), qPrintable(text));
            QVERIFY2(!text.contains("FRAMES-PAGE"), qPrintable(text));
            if (!print.Size.isEmpty())
                QCOMPARE(PdfPaper(FPrint.Output(print.Queue)), print.Size);
        } else {
            QVERIFY(!QFile::exists(FPrint.Output("Office")) && !QFile::exists(FPrint.Output("Labels")));
        }
        QCOMPARE(prompts.PrintersAsked, print.Dialogs);
        QCOMPARE(prompts.Messages.join('\n'), print.Message);
        const QString journal = FJournal.Text().mid(journalBefore);
        const QString line = QString(print.Journal).replace("SITE/", site.Url());
        QVERIFY2(line.isEmpty() ? !journal.contains("print ") : journal.contains(line), qPrintable(journal));
        if (line.startsWith("print sent"))
            QVERIFY2(QRegularExpression(QStringLiteral("print sent: %1 -> %2 \\(job \\d+, 1 pages\\)")
                                            .arg(QRegularExpression::escape(site.Url(print.Path)), print.Queue))
                         .match(journal)
                         .hasMatch(),
                     qPrintable(journal));
        // Nothing is left waiting on any queue.
        QCOMPARE(TTestPrintServer::OpenJobs(), QString());
        delete pdfWindow;
    }

    // The real client on `site` with `settings`, on the X server, in a home of its own.
    void StartClient(QProcess& client, const QString& site, const QString& settings, const QString& home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("HOME", home);
        environment.remove("XDG_CACHE_HOME");
        environment.insert("XDG_RUNTIME_DIR", home);
        client.setProcessEnvironment(environment);
        client.start(PROBE_PATH, {site, "--settings=" + settings});
        QVERIFY(client.waitForStarted());
    }

    // Closes the client's main window as a window manager does; how long until the process ended,
    // or -1 when it did not within `ms`.
    static qint64 CloseClient(QProcess& client, int ms)
    {
        QString window;
        QElapsedTimer waited;
        waited.start();
        while ((window = MainWindowOf(client.processId())).isEmpty() && waited.elapsed() < 10000)
            QTest::qWait(100);
        QElapsedTimer clock;
        clock.start();
        // A bare X server under load may drop the message: sent again each second while the
        // client runs. Waited for in the event loop, which the test's own servers need.
        for (qint64 sent = -1000; client.state() != QProcess::NotRunning && clock.elapsed() < ms; QTest::qWait(20)) {
            if (clock.elapsed() - sent >= 1000) {
                SendDeleteWindow(window);
                sent = clock.elapsed();
            }
        }
        return client.state() == QProcess::NotRunning ? clock.elapsed() : -1;
    }

    // A site whose page prints itself once shown, and a DirectPrint rule that sends it to `queue`.
    static void PrintingSite(TTestServer& site)
    {
        site.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Respond(s, 302, {}, {{"Location", "/"}}); });
        site.Page("/", "<html><body><p>PICKING-7731</p><script>onload = function () { setTimeout(print, 300); };</script></body></html>");
    }

    // The user closes the client while the print server holds its print, the printer busy with
    // it: the client goes at once (the server prints it whatever the client does), and the
    // journal says the job's end is not known. The real client, closed as a window manager does.
    void closedWhileTheServerHoldsThePrint()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server: scripts/test provides one");
        TTestServer site;
        PrintingSite(site);
        const QString settings = FFolder.filePath("held-settings");
        QVERIFY(WriteSettingsFolder(settings, {{"client.conf", "DirectPrint=sjnumber>Unplugged\n"}}));
        QTemporaryDir home;
        QProcess client;
        StartClient(client, site.Url(), settings, home.path());
        QTRY_VERIFY_WITH_TIMEOUT(TTestPrintServer::OpenJobs().startsWith("Unplugged-"), 30000);
        QTest::qWait(1000);  // followed a while: printing, as far as the server can tell
        const qint64 took = CloseClient(client, 3000);
        const QString journal = QString::fromUtf8(client.readAllStandardError());
        QVERIFY(TTestPrintServer::Command("cancel", {"-a", "Unplugged"}));
        QVERIFY2(took >= 0 && took < 3000, qPrintable(QString::number(took) + " ms:\n" + journal));
        const QRegularExpression line("print state unknown: " + QRegularExpression::escape(site.Url()) +
                                      "\\?sjnumber=\\d+ -> Unplugged \\(job \\d+, 1 pages\\): the client closed before its end was known\n");
        QVERIFY2(line.match(journal).hasMatch(), qPrintable(journal));
        QVERIFY2(journal.contains("closed by the user\n"), qPrintable(journal));
    }

    // The user closes the client while its print is still on the way to a print server slow to
    // answer: the close waits for it, and the job reaches the server before the client ends.
    void closedWhileThePrintIsSent()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server: scripts/test provides one");
        // The print server behind a relay that passes on each piece the client sends 250 ms late.
        QLocalServer relay;
        const QString slow = FPrint.Folder + "/slow.sock";
        QLocalServer::removeServer(slow);
        QVERIFY(relay.listen(slow));
        connect(&relay, &QLocalServer::newConnection, &relay, [&relay, this] {
            while (QLocalSocket* near = relay.nextPendingConnection()) {
                auto* far = new QLocalSocket(near);
                far->connectToServer(FPrint.Folder + "/cups.sock");
                connect(far, &QLocalSocket::readyRead, near, [near, far] { near->write(far->readAll()); });
                connect(near, &QLocalSocket::readyRead, far, [near, far] {
                    QTimer::singleShot(250, far, [far, bytes = near->readAll()] { far->write(bytes); });
                });
                connect(near, &QLocalSocket::disconnected, near, &QObject::deleteLater);
                connect(far, &QLocalSocket::disconnected, near, &QLocalSocket::disconnectFromServer);
            }
        });
        TTestServer site;
        PrintingSite(site);
        const QString settings = FFolder.filePath("slow-settings");
        QVERIFY(WriteSettingsFolder(settings, {{"client.conf", "DirectPrint=sjnumber>Office\n"}}));
        QFile::remove(FPrint.Output("Office"));
        QTemporaryDir home;
        QProcess client;
        const QByteArray server = qgetenv("CUPS_SERVER");
        qputenv("CUPS_SERVER", slow.toUtf8());
        StartClient(client, site.Url(), settings, home.path());
        qputenv("CUPS_SERVER", server);
        // Closed as soon as the client first asks the print server.
        QTRY_VERIFY_WITH_TIMEOUT(!relay.findChildren<QLocalSocket*>().isEmpty(), 30000);
        QVERIFY2(CloseClient(client, 15000) >= 0, "the client did not end");
        const QString journal = QString::fromUtf8(client.readAllStandardError());
        QVERIFY2(journal.contains(QRegularExpression("print (sent|state unknown): " + QRegularExpression::escape(site.Url()) +
                                                     "\\?sjnumber=\\d+ -> Office \\(job \\d+, 1 pages\\)")),
                 qPrintable(journal));
        QTRY_VERIFY_WITH_TIMEOUT(PdfTool("pdftotext", FPrint.Output("Office")).contains("PICKING-7731"), 20000);
    }

    // A client that goes while its job is still being followed (the printer does not answer)
    // stops following it at once, and says the job's end is not known: never "print sent".
    void closingStopsFollowingAJob()
    {
        TFakePrompts prompts;
        auto printing = std::make_unique<TPrinting>(&prompts, QList<TDirectPrintRule>{{"/stock/", "Unplugged"}}, nullptr);
        const qsizetype journalBefore = FJournal.Text().size();
        bool ended = false;
        printing->Print(nullptr, {"http://erp.test/stock/slip", "slip.pdf", TextPdf("SLIP"), {}}, [&] { ended = true; });
        QTRY_VERIFY_WITH_TIMEOUT(TTestPrintServer::OpenJobs().startsWith("Unplugged-"), 10000);
        QTest::qWait(500);  // being followed
        QElapsedTimer clock;
        clock.start();
        printing.reset();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        const QString journal = FJournal.Text().mid(journalBefore);
        QVERIFY2(!journal.contains("print sent"), qPrintable(journal));
        QVERIFY2(journal.contains(QRegularExpression("print state unknown: http://erp.test/stock/slip -> Unplugged \\(job \\d+, 1 pages\\): "
                                                     "the client closed before its end was known\n")),
                 qPrintable(journal));
        QVERIFY(!ended);
        QVERIFY(TTestPrintServer::Command("cancel", {"-a", "Unplugged"}));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    DirectPrintTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "direct_print_test.moc"
