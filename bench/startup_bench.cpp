// Start-up time and memory against peers, side by side and interleaved in one run:
// from launch until the demo start page reports itself loaded (it fetches /ready from its
// load event and the site notes the time), and the proportional memory of the whole
// process tree once loaded.
//
//   startup_bench [--screen-reader-bus=ADDRESS] ROUNDS CLIENT BARE_VIEW [CHROMIUM]
// CLIENT is the client started with the site URL as its argument (tests/client_probe runs
// the shipped start-up with the site given there instead of compiled in). Everything runs on
// the session bus around it; with --screen-reader-bus the client runs once more each round on
// that bus, where AT-SPI's status says a screen reader is on.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "bench_support.h"

namespace {

struct TContender {
    QString Name;
    QString Program;
    std::function<QStringList(const QString& siteUrl, const QString& profile)> Arguments;
    QList<double> Seconds;
    QList<double> PssMiB;
    QString SessionBus;                                  // "": the one around the benchmark
};

void PrintRow(const char* what, const QString& name, QList<double> values, const char* unit)
{
    std::sort(values.begin(), values.end());
    std::printf("%-10s %-24s median %8.2f %s   min %8.2f   max %8.2f\n", what, qPrintable(name), values[values.size() / 2],
                unit, values.first(), values.last());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QString screenReaderBus;
    if (argc > 1 && QString::fromLocal8Bit(argv[1]).startsWith(QStringLiteral("--screen-reader-bus="))) {
        screenReaderBus = QString::fromLocal8Bit(argv[1]).section(u'=', 1);
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_bench [--screen-reader-bus=ADDRESS] ROUNDS CLIENT BARE_VIEW [CHROMIUM]\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);

    QProcess site;
    site.setProcessChannelMode(QProcess::SeparateChannels);
    site.start(DEMO_SITE_PATH, {"0"});
    if (!site.waitForReadyRead(10000))
        return 1;
    const QString siteUrl = QString::fromUtf8(site.readLine()).trimmed().section(' ', -1);

    QList<TContender> contenders;
    contenders.append({"quorvel-erp", argv[2], [](const QString& url, const QString&) { return QStringList{url}; }, {}, {}, {}});
    if (!screenReaderBus.isEmpty())
        contenders.append({"quorvel-erp, screen reader", argv[2], [](const QString& url, const QString&) { return QStringList{url}; },
                           {}, {}, screenReaderBus});
    contenders.append({"bare QWebEngineView", argv[3],
                       [](const QString& url, const QString&) { return QStringList{url + "?sjnumber=bare"}; }, {}, {}, {}});
    if (argc > 4)
        contenders.append({"chromium --app", argv[4],
                           [](const QString& url, const QString& profile) {
                               QStringList arguments{"--app=" + url + "?sjnumber=chromium", "--user-data-dir=" + profile,
                                                     "--no-first-run", "--no-default-browser-check",
                                                     "--disable-background-networking", "--disable-component-update",
                                                     "--disable-sync", "--disable-default-apps", "--disable-gpu"};
                               if (geteuid() == 0)
                                   arguments << "--no-sandbox";
                               return arguments;
                           },
                           {}, {}, {}});

    for (int round = 0; round < rounds; ++round) {
        for (TContender& contender : contenders) {
            QTemporaryDir profile;
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.setStandardOutputFile(QProcess::nullDevice());
            if (!contender.SessionBus.isEmpty()) {
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), contender.SessionBus);
                process.setProcessEnvironment(environment);
            }
            // Its own process group, so everything it starts can be ended with it.
            process.setChildProcessModifier([] { ::setpgid(0, 0); });
            site.readAll();
            const qint64 launched = NowMicroseconds();
            process.start(contender.Program, contender.Arguments(siteUrl, profile.path()));
            qint64 ready = 0;
            QElapsedTimer clock;
            clock.start();
            QString log;
            while (ready == 0 && clock.elapsed() < 60000) {
                site.waitForReadyRead(100);
                log += QString::fromUtf8(site.readAll());
                const qsizetype at = log.indexOf(QStringLiteral("ready "));
                if (at >= 0) {
                    const qsizetype value = log.indexOf(QStringLiteral("at="), at);
                    ready = log.mid(value + 3, log.indexOf(u'\n', value) - value - 3).toLongLong();
                }
            }
            if (ready == 0) {
                std::fprintf(stderr, "%s never loaded the page\n", qPrintable(contender.Name));
                return 1;
            }
            QThread::msleep(1000);  // let the page settle before reading memory
            contender.Seconds.append((ready - launched) / 1e6);
            contender.PssMiB.append(TreePssKiB(process.processId()) / 1024.0);
            EndTree(process);
        }
    }
    site.terminate();
    site.waitForFinished();

    std::printf("%d rounds, interleaved; time from launch to the page's load event\n", rounds);
    for (const auto& c : contenders)
        PrintRow("time", c.Name, c.Seconds, "s  ");
    for (const auto& c : contenders)
        PrintRow("memory", c.Name, c.PssMiB, "MiB");
    const TContender& ours = contenders[0];
    for (qsizetype i = 1; i < contenders.size(); ++i)
        std::printf("ours / %-20s time %.2f   memory %.2f\n", qPrintable(contenders[i].Name),
                    Median(ours.Seconds) / Median(contenders[i].Seconds), Median(ours.PssMiB) / Median(contenders[i].PssMiB));
    return 0;
}
