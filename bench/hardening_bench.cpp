// What the engine's hardening costs: V8 without its JIT compilers (the client's default) against
// V8 with them (JavaScriptJit=on), side by side and interleaved in one run, each round a fresh
// process of each: the start (process start until the demo site's document-library page, with
// its five libraries, has loaded), a 10,000-row spreadsheet made with SheetJS, and a 20-page
// PDF made with pdfmake, in the page, as the site's own buttons make them.
//
//   hardening_bench ROUNDS
#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>

#include "site_profile.h"

namespace {

// The two jobs, each reporting its milliseconds to window.benchDone.
const char kSheet[] = R"JS(
 (function () {
   var start = performance.now(), rows = [['Item', 'Warehouse', 'Lot', 'Qty', 'Price', 'Amount', 'Date', 'Note']];
   for (var i = 0; i < 10000; ++i)
     rows.push(['Item ' + i, 'WH-' + (i % 7), 'LOT-' + (i * 31 % 9973), i % 97, (i % 500) / 4, (i % 97) * (i % 500) / 4,
                new Date(2026, i % 12, 1 + i % 28), '出库单 SO-' + (100000 + i)]);
   var book = XLSX.utils.book_new();
   XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), 'Stock');
   var bytes = XLSX.write(book, {type: 'array', bookType: 'xlsx'});
   window.benchDone = bytes.byteLength > 100000 ? performance.now() - start : -1;
 })();)JS";
const char kPdf[] = R"JS(
 (function () {
   var start = performance.now(), content = [];
   for (var page = 0; page < 20; ++page) {
     var body = [['Item', 'Qty', 'Price', 'Amount']];
     for (var i = 0; i < 40; ++i) body.push(['Office chair ' + (page * 40 + i), String(i % 12 + 1), '95.00', String((i % 12 + 1) * 95) + '.00']);
     content.push({ text: 'INVOICE INV-' + (2026000 + page), fontSize: 16, pageBreak: page ? 'before' : undefined },
                  { table: { headerRows: 1, widths: ['*', 50, 60, 70], body: body }, fontSize: 8 });
   }
   pdfMake.createPdf({ content: content }).getBuffer().then(function (buffer) {
     window.benchDone = buffer.length > 20000 ? performance.now() - start : -1;
   }, function (e) { window.benchDone = String(e); });
 })();)JS";

// One measurement in a process of its own: "start SHEET PDF" in milliseconds on stdout.
int Measure(int argc, char** argv, bool jit, const QString& page)
{
    QElapsedTimer clock;
    clock.start();
    HardenEngine(jit);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false\njs=false"));
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QWebEngineView view;
    view.resize(1024, 700);
    view.show();
    QList<double> figures;
    QStringList jobs{kSheet, kPdf};
    // Runs the next job and polls for its end.
    std::function<void()> next = [&] {
        if (jobs.isEmpty()) {
            std::printf("%.1f %.1f %.1f\n", figures.value(0), figures.value(1), figures.value(2));
            return QApplication::exit(0);
        }
        // A job that fails reports its error, which ends the run.
        view.page()->runJavaScript("window.benchDone = undefined; try {" + jobs.takeFirst() +
                                   "} catch (e) { window.benchDone = String(e); } 1");
        QPointer<QTimer> poll = new QTimer(&view);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            // Answers of polls sent before the end may come after it.
            view.page()->runJavaScript("window.benchDone", [&, poll](const QVariant& done) {
                if (!done.isValid() || !poll || !poll->isActive())
                    return;
                poll->stop();
                poll->deleteLater();
                bool number = false;
                figures.append(done.toDouble(&number));
                if (!number) {
                    std::fprintf(stderr, "%s\n", qPrintable(done.toString()));
                    return QApplication::exit(1);
                }
                next();
            });
        });
        poll->start(10);
    };
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
        if (!ok)
            return QApplication::exit(1);
        figures.append(double(clock.elapsed()));
        next();
    });
    view.load(QUrl(page));
    return QApplication::exec();
}

void PrintRow(const char* what, QList<double> jitless, QList<double> jit)
{
    std::sort(jitless.begin(), jitless.end());
    std::sort(jit.begin(), jit.end());
    const double a = jitless[jitless.size() / 2], b = jit[jit.size() / 2];
    std::printf("%-26s jitless %9.1f ms   JIT %9.1f ms   jitless/JIT %5.2f\n", what, a, b, a / b);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && (qstrcmp(argv[1], "jit") == 0 || qstrcmp(argv[1], "jitless") == 0))
        return Measure(argc, argv, qstrcmp(argv[1], "jit") == 0, QString::fromLocal8Bit(argv[2]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: hardening_bench ROUNDS\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    QProcess site;
    site.start(DEMO_SITE_PATH, {"0"});
    if (!site.waitForReadyRead(10000))
        return 1;
    const QString page = QString::fromUtf8(site.readLine()).trimmed().section(' ', -1) + "library-documents.html";
    QHash<QString, QList<QList<double>>> figures;        // mode: each round's start, sheet, PDF
    for (int round = 0; round < std::atoi(argv[1]); ++round) {
        for (const QString mode : {"jitless", "jit"}) {
            QProcess run;
            run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            run.start(QCoreApplication::applicationFilePath(), {mode, page, "measure"});
            if (!run.waitForFinished(120000) || run.exitCode() != 0) {
                std::fprintf(stderr, "%s run failed\n", qPrintable(mode));
                return 1;
            }
            QList<double> row;
            for (const QByteArray& value : run.readAllStandardOutput().trimmed().split(' '))
                row.append(value.toDouble());
            figures[mode].append(row);
        }
    }
    const char* names[] = {"start to library page", "10,000-row sheet (SheetJS)", "20-page PDF (pdfmake)"};
    for (int job = 0; job < 3; ++job) {
        QList<double> jitless, jit;
        for (const auto& row : figures["jitless"])
            jitless.append(row.value(job));
        for (const auto& row : figures["jit"])
            jit.append(row.value(job));
        PrintRow(names[job], jitless, jit);
    }
    site.terminate();
    site.waitForFinished();
    return 0;
}
