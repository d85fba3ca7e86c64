// Start-up time and memory against peers, side by side and interleaved in one run:
// from launch until the demo start page reports itself loaded (it fetches /ready from its
// load event and the site notes the time), and the proportional memory of the whole
// process tree once loaded.
//
//   startup_bench [--screen-reader-bus=ADDRESS] [--window=WxH] ROUNDS CLIENT BARE_VIEW [CHROMIUM]
// CLIENT is the client started with the site URL as its argument (tests/client_probe runs
// the shipped start-up with the site given there instead of compiled in). The client and the
// bare view run twice each round: on the session bus around the benchmark (a desktop's, AT-SPI's
// bus on it and no screen reader), and with no session bus at all (a kiosk's bare X server may
// have none); each is compared with the bare view in the same case. With --screen-reader-bus the
// client runs once more on that bus, where AT-SPI's status says a screen reader is on. Chromium
// gets a window of --window's size (the screen's: the client and the bare view fill it).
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
    QString SessionBus;                                  // "": the one around the benchmark; kNoBus: none
    qsizetype ComparedWith = -1;                         // the contender it is measured against, if any
};

const QString kNoBus = QStringLiteral("none");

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
    QString screenReaderBus, window = QStringLiteral("1600,1000");
    while (argc > 1 && QString::fromLocal8Bit(argv[1]).startsWith(QStringLiteral("--"))) {
        const QString option = QString::fromLocal8Bit(argv[1]);
        if (option.startsWith(QStringLiteral("--screen-reader-bus=")))
            screenReaderBus = option.section(u'=', 1);
        else if (option.startsWith(QStringLiteral("--window=")))
            window = option.section(u'=', 1).replace(u'x', u',');
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_bench [--screen-reader-bus=ADDRESS] [--window=WxH] ROUNDS CLIENT BARE_VIEW [CHROMIUM]\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);

    QProcess site;
    site.setProcessChannelMode(QProcess::SeparateChannels);
    site.start(DEMO_SITE_PATH, {"0"});
    if (!site.waitForReadyRead(10000))
        return 1;
    const QString siteUrl = QString::fromUtf8(site.readLine()).trimmed().section(' ', -1);

    const auto client = [](const QString& url, const QString&) { return QStringList{url}; };
    const auto bareView = [](const QString& url, const QString&) { return QStringList{url + "?sjnumber=bare"}; };
    QList<TContender> contenders{{"quorvel-erp", argv[2], client, {}, {}, {}, 1},
                                 {"bare QWebEngineView", argv[3], bareView, {}, {}, {}},
                                 {"quorvel-erp, no bus", argv[2], client, {}, {}, kNoBus, 3},
                                 {"bare view, no bus", argv[3], bareView, {}, {}, kNoBus}};
    if (!screenReaderBus.isEmpty())
        contenders.append({"quorvel-erp, screen reader", argv[2], client, {}, {}, screenReaderBus, 0});
    if (argc > 4)
        contenders.append({"chromium --app", argv[4],
                           [window](const QString& url, const QString& profile) {
                               QStringList arguments{"--app=" + url + "?sjnumber=chromium", "--user-data-dir=" + profile,
                                                     "--window-position=0,0", "--window-size=" + window,
                                                     "--no-first-run", "--no-default-browser-check",
                                                     "--disable-background-networking", "--disable-component-update",
                                                     "--disable-sync", "--disable-default-apps", "--disable-gpu"};
                               if (geteuid() == 0)
                                   arguments << "--no-sandbox";
                               return arguments;
                           },
                           {}, {}, {}});
    // Ours is set against chromium too.
    const qsizetype chromium = argc > 4 ? contenders.size() - 1 : -1;

    for (int round = 0; round < rounds; ++round) {
        for (TContender& contender : contenders) {
            QTemporaryDir profile;
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process.setStandardOutputFile(QProcess::nullDevice());
            if (!contender.SessionBus.isEmpty()) {
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                if (contender.SessionBus == kNoBus) {
                    // Nor the user's bus that libdbus finds in the runtime folder without an address.
                    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
                    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), profile.path());
                } else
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
            contender.Seconds.append((ready - launched) / 1e6);
            // The page settled, the least of five samples over two seconds: the engine's frame
            // buffers (6.1 MiB each at 1600x1000) come and go, and one sample would count
            // whichever were there at that moment.
            QThread::msleep(1000);
            qint64 least = TreePssKiB(process.processId());
            for (int i = 0; i < 4; ++i) {
                QThread::msleep(500);
                least = std::min(least, TreePssKiB(process.processId()));
            }
            contender.PssMiB.append(least / 1024.0);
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
    const auto ratio = [&](const TContender& a, const TContender& b) {
        std::printf("%-26s / %-22s time %.2f   memory %.2f\n", qPrintable(a.Name), qPrintable(b.Name), Median(a.Seconds) / Median(b.Seconds),
                    Median(a.PssMiB) / Median(b.PssMiB));
    };
    for (const TContender& c : contenders)
        if (c.ComparedWith >= 0)
            ratio(c, contenders[c.ComparedWith]);
    if (chromium >= 0)
        ratio(contenders[0], contenders[chromium]);
    return 0;
}
