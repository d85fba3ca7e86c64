// A print at a terminal, from the click to the print server holding the job: a ZPL label made in
// the page (the raw path to a label printer's queue) and a one-page slip (laid out as a PDF for
// an office queue), through the client's own path, beside `lp` handing the same bytes to the
// same queues, interleaved in one run. Needs root: the print server is one of its own (as the
// tests', with a network label printer on loopback). Prints medians of ROUNDS.
//
//   direct_print_bench [ROUNDS]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>

#include "demo_site.h"
#include "test_print_server.h"
#include "window_fixture.h"

namespace {

// The documents the print server has taken so far: one spool file each.
int Taken(const TTestPrintServer& server)
{
    return QDir(server.Folder + "/spool").entryList({"d*"}, QDir::Files).size();
}

// Seconds from `start` until the print server holds one more document than before; then waits
// for the jobs to end and for the client to have seen their end (`busy`).
double UntilTaken(const TTestPrintServer& server, const std::function<void()>& start, const std::function<bool()>& busy)
{
    const int before = Taken(server);
    QElapsedTimer clock;
    clock.start();
    start();
    while (Taken(server) == before && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    const double seconds = clock.nsecsElapsed() / 1e9;
    // The next round starts with the queues empty.
    while (!TTestPrintServer::OpenJobs().isEmpty() || busy())
        QTest::qWait(20);
    return clock.elapsed() < 20000 ? seconds : -1;
}

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(const char* name, const QList<double>& seconds)
{
    std::printf("%-34s median %6.3f s   min %6.3f   max %6.3f\n", name, Median(seconds), *std::min_element(seconds.begin(), seconds.end()),
                *std::max_element(seconds.begin(), seconds.end()));
}

// Loads `page` of the site in the window and waits for it.
bool Load(TFrmBrowser& window, const QString& page)
{
    QSignalSpy loaded(window.Chromium1, &QWebEngineView::loadFinished);
    window.Chromium1->load(QUrl(page));
    return loaded.wait(20000);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    TTestPrintServer server;
    TNetworkPrinter printer;
    if (const QString problem = server.Start(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 77;
    }
    if (!printer.Listen() || !TTestPrintServer::AddRawQueue("Zebra", printer.Port()) || !server.AddQueue("Office", "A4"))
        return 1;
    TDemoSite site;
    if (!site.Start())
        return 1;
    const QString siteUrl = site.Url;

    // The client as the tests make it (its own cache, answered prompts), with the rules.
    TWindowFixture fixture;
    TBrowserSetup setup = fixture.Setup(siteUrl);
    setup.DirectPrint = {{"/labels", "Zebra"}, {"/print/", "Office"}};
    QSignalSpy started(fixture.Open(setup).Chromium1, &QWebEngineView::loadFinished);
    if (!started.wait(20000))
        return 1;
    TFrmBrowser& window = *fixture.Window;

    // The same bytes for lp: the label as the page makes it, the slip as the client laid it out.
    QTemporaryDir folder;
    const QString label = folder.filePath("label.zpl"), slip = folder.filePath("slip.pdf");
    QList<double> clientLabel, lpLabel, clientSlip, lpSlip;
    const auto busy = [&] { return window.Chromium1->Printing(); };
    for (int round = 0; round < rounds; ++round) {
        if (!Load(window, siteUrl + "labels.html"))
            return 1;
        clientLabel.append(UntilTaken(server, [&] { window.Chromium1->page()->runJavaScript("document.getElementById('label-made').click()"); }, busy));
        if (round == 0) {
            for (int wait = 0; printer.Received.isEmpty() && wait < 500; ++wait)
                QTest::qWait(20);
            if (printer.Received.isEmpty())
                return 1;
            QFile file(label);
            file.open(QIODevice::WriteOnly);
            file.write(printer.Received.first());
        }
        lpLabel.append(UntilTaken(server, [&] { QProcess::execute("lp", {"-s", "-d", "Zebra", "-o", "raw", label}); }, busy));

        if (!Load(window, siteUrl + "print/plain.html"))
            return 1;
        clientSlip.append(UntilTaken(server, [&] { window.Chromium1->page()->runJavaScript("document.getElementById('print').click()"); }, busy));
        if (round == 0 && !QFile::copy(server.Output("Office"), slip))
            return 1;
        lpSlip.append(UntilTaken(server, [&] { QProcess::execute("lp", {"-s", "-d", "Office", slip}); }, busy));
    }
    for (const QList<double>* runs : {&clientLabel, &lpLabel, &clientSlip, &lpSlip})
        if (runs->contains(-1)) {
            std::fprintf(stderr, "a job never reached the print server\n");
            return 1;
        }
    std::printf("from the click to the job held by the print server, %d rounds\n", rounds);
    Report("ZPL label, client (raw queue)", clientLabel);
    Report("ZPL label, lp -o raw", lpLabel);
    Report("one-page slip, client (PDF)", clientSlip);
    Report("one-page slip PDF, lp", lpSlip);
    return 0;
}
