// A 1 GiB download from the demo site on loopback, through the client's own download path
// (the main window's handler, the engine, the progress window) against `curl -o`, side by
// side and interleaved in one run. Prints time, throughput and peak memory of each.
//
//   download_bench [ROUNDS] [MEGABYTES]
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>

#include "browser_form.h"
#include "erp_view.h"
#include "download_form.h"
#include "fake_prompts.h"
#include "bench_support.h"

namespace {

// One run: wall time in seconds and the largest tree PSS, in KiB, the sampler saw.
struct TRun {
    double Seconds;
    qint64 PeakPssKiB;
};

// Runs `work` (which calls `done` at its end) while sampling the memory of `pid`'s tree.
template <typename Work>
TRun Measure(std::function<qint64()> pid, Work work)
{
    QElapsedTimer clock;
    qint64 peak = 0;
    bool finished = false;
    QTimer sampler;
    // The pid is asked again each tick because curl's is 0 until it starts; those ticks are
    // skipped.
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (const qint64 p = pid(); p > 0)
            peak = std::max(peak, TreePssKiB(p));
    });
    sampler.start(100);
    clock.start();
    work([&] { finished = true; });
    // Samples and download signals are only delivered while this loop processes events, blocking
    // up to 50 ms at a time.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Milliseconds to seconds: 2,350 ms gives 2.35.
    return {clock.elapsed() / 1000.0, peak};
}

void Print(const char* name, QList<TRun> runs, double megabytes)
{
    // Once sorted, first and last are min and max; three rounds take index 1 as median.
    std::sort(runs.begin(), runs.end(), [](auto a, auto b) { return a.Seconds < b.Seconds; });
    const TRun median = runs[runs.size() / 2];
    qint64 peak = 0;
    // The peak is over every run, not just the median one.
    for (const auto& r : runs)
        peak = std::max(peak, r.PeakPssKiB);
    // 1,024 MiB in a 2 s median prints 512.0 MB/s; peak is truncated to whole MiB.
    std::printf("%-28s median %6.2f s (%7.1f MB/s)   min %6.2f   max %6.2f   peak PSS %6lld MiB\n", name, median.Seconds,
                megabytes / median.Seconds, runs.first().Seconds, runs.last().Seconds, peak / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 1024;

    QProcess site;
    site.start(DEMO_SITE_PATH, {"0"});
    if (!site.waitForReadyRead(10000))
        return 1;
    // The site's first line ends with its URL, taken as its last space-separated word.
    const QString siteUrl = QString::fromUtf8(site.readLine()).trimmed().section(' ', -1);
    // Each run is checked against megabytes << 20 bytes: 1,024 gives 1,073,741,824.
    const QString fileUrl = siteUrl + QStringLiteral("large/archive.zip?fast=1&mb=%1").arg(megabytes);

    QTemporaryDir folder(QDir::currentPath() + "/download-bench-XXXXXX");
    TFakePrompts prompts;
    TFrmDownLoad progress;
    TBrowserSetup setup;
    setup.SiteUrl = siteUrl;
    setup.Prompts = &prompts;
    setup.FrmDownLoad = &progress;
    TFrmBrowser window(setup);
    const QString ours = folder.filePath("ours.bin"), theirs = folder.filePath("curl.bin");
    // Answers the client's save prompt with a fixed path, so no dialog waits on a person.
    prompts.SavePath = [&](const QString&) { return ours; };

    // The engine alone, with nothing of the client around it: the floor for the client's path.
    QWebEngineProfile bareProfile;
    QWebEnginePage barePage(&bareProfile);
    const QString bare = folder.filePath("bare.bin");
    // Stays connected for every round, naming and accepting each download on the bare profile.
    QObject::connect(&bareProfile, &QWebEngineProfile::downloadRequested, [&](QWebEngineDownloadRequest* download) {
        download->setDownloadDirectory(folder.path());
        download->setDownloadFileName("bare.bin");
        download->accept();
    });

    QList<TRun> client, engine, curl;
    for (int round = 0; round < rounds; ++round) {
        // The client reports a finished download as a new prompt message; the count before the run
        // tells the poll when it arrives.
        const qsizetype messages = prompts.Messages.size();
        // The benchmark's own pid, so the tree also takes in the engine's child processes.
        client.append(Measure([] { return QCoreApplication::applicationPid(); }, [&](auto done) {
            window.Chromium1->page()->download(QUrl(fileUrl));
            auto* poll = new QTimer(&window);
            QObject::connect(poll, &QTimer::timeout, [&prompts, messages, done, poll] {
                if (prompts.Messages.size() > messages) {
                    // deleteLater, as the timer is still inside its own timeout.
                    poll->deleteLater();
                    done();
                }
            });
            poll->start(10);
        }));
        // Both the client's completion message and the exact byte count must hold.
        if (!prompts.Messages.last().startsWith(QStringLiteral("文件下载完成\n")) || QFileInfo(ours).size() != qint64(megabytes) << 20) {
            std::fprintf(stderr, "client download failed: %s\n", qPrintable(prompts.Messages.last()));
            return 1;
        }
        QFile::remove(ours);

        engine.append(Measure([] { return QCoreApplication::applicationPid(); }, [&](auto done) {
            // Held in a shared_ptr so the handler can disconnect itself after the first request;
            // the permanent handler, connected earlier, has already accepted it.
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = QObject::connect(&bareProfile, &QWebEngineProfile::downloadRequested,
                                           [done, connection](QWebEngineDownloadRequest* download) {
                QObject::disconnect(*connection);
                // Fires on any change of the finished state; the size check after the run tells
                // success from failure.
                QObject::connect(download, &QWebEngineDownloadRequest::isFinishedChanged, done);
            });
            barePage.download(QUrl(fileUrl));
        }));
        if (QFileInfo(bare).size() != qint64(megabytes) << 20)
            return 1;
        QFile::remove(bare);

        QProcess process;
        curl.append(Measure([&] { return process.processId(); }, [&](auto done) {
            // Connected before start so an early exit is not missed; curl's exit code is not read,
            // only the file size.
            QObject::connect(&process, &QProcess::finished, done);
            process.start("curl", {"-s", "-o", theirs, fileUrl});
        }));
        if (QFileInfo(theirs).size() != qint64(megabytes) << 20)
            return 1;
        QFile::remove(theirs);
    }
    std::printf("%d MiB from 127.0.0.1, %d rounds, interleaved\n", megabytes, rounds);
    Print("client download path", client, megabytes);
    Print("engine alone", engine, megabytes);
    Print("curl -o", curl, megabytes);
    // Print sorted its own copies, so these are sorted again for the medians.
    std::sort(client.begin(), client.end(), [](auto a, auto b) { return a.Seconds < b.Seconds; });
    std::sort(curl.begin(), curl.end(), [](auto a, auto b) { return a.Seconds < b.Seconds; });
    std::sort(engine.begin(), engine.end(), [](auto a, auto b) { return a.Seconds < b.Seconds; });
    const double clientSeconds = client[client.size() / 2].Seconds;
    // Time ratios inverted into throughput: curl 1.0 s and client 2.0 s gives 0.50.
    std::printf("throughput client / curl: %.2f   client / engine alone: %.2f\n", curl[curl.size() / 2].Seconds / clientSeconds,
                engine[engine.size() / 2].Seconds / clientSeconds);
    site.terminate();
    site.waitForFinished();
    return 0;
}
