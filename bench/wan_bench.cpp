// Start-up over a branch office's link: 20 Mbit/s and 50 ms round trip, emulated in user space
// by a relay in front of the demo site (this kernel has no netem), with a start page that loads
// about 3.7 MB of cacheable scripts and styles. Time from launch to the page's load event, for
// each contender's first start (nothing cached) and later starts (what the first one kept),
// interleaved over the rounds.
//
//   wan_bench ROUNDS CLIENT BARE_VIEW [CHROMIUM]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>

#include "bench_support.h"

namespace {

constexpr double kBytesPerMs = 20e6 / 8 / 1000;  // 20 Mbit/s
constexpr int kOneWayMs = 25;                    // 50 ms round trip
constexpr qint64 kChunk = 16 * 1024;

// One direction of the link, shared by every connection: bytes leave one after another at the
// link's rate and arrive one way's delay later.
struct TLinkDirection {
    qint64 FreeAtUs = 0;

    // When a chunk of `bytes` handed over now arrives at the other end, in ms from now.
    int ArrivalMs(qint64 bytes)
    {
        const qint64 now = NowMicroseconds();
        const qint64 sent = std::max(now, FreeAtUs) + qint64(bytes / kBytesPerMs * 1000);
        FreeAtUs = sent;
        return int((sent - now) / 1000) + kOneWayMs;
    }
};

// The relay: accepts on loopback and carries each connection to the site over the slow link.
class TSlowLink : public QObject {
public:
    explicit TSlowLink(quint16 sitePort) : FSitePort(sitePort) {}

    quint16 Listen()
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* near = FServer.nextPendingConnection())
                Carry(near);
        });
        return FServer.serverPort();
    }

private:
    void Carry(QTcpSocket* near)
    {
        auto* far = new QTcpSocket(near);
        // A connection costs a round trip before anything flows.
        QTimer::singleShot(2 * kOneWayMs, Qt::PreciseTimer, near, [=, this] {
            far->connectToHost(QHostAddress::LocalHost, FSitePort);
            Pump(near, far, FUp);
            Pump(far, near, FDown);
        });
        connect(near, &QTcpSocket::disconnected, near, &QObject::deleteLater);
    }

    // Carries what arrives on `from` to `to`, paced and delayed; an end travels the same way.
    void Pump(QTcpSocket* from, QTcpSocket* to, TLinkDirection& link)
    {
        QPointer<QTcpSocket> target = to;
        auto forward = [from, target, &link] {
            while (from->bytesAvailable() > 0) {
                const QByteArray chunk = from->read(kChunk);
                QTimer::singleShot(link.ArrivalMs(chunk.size()), Qt::PreciseTimer, [target, chunk] {
                    if (target)
                        target->write(chunk);
                });
            }
        };
        connect(from, &QTcpSocket::readyRead, from, forward);
        connect(from, &QTcpSocket::disconnected, from, [from, target, &link, forward] {
            forward();
            QTimer::singleShot(link.ArrivalMs(0) + 1, Qt::PreciseTimer, [target] {
                if (target)
                    target->disconnectFromHost();
            });
        });
        forward();
    }

    quint16 FSitePort;
    QTcpServer FServer{this};  // a child, so that it moves to the link's thread too
    TLinkDirection FUp, FDown;
};

struct TContender {
    QString Name;
    QString Program;
    std::function<QStringList(const QString& url, const QString& profile)> Arguments;
    QString Profile;  // the home (ours) or profile folder (chromium) it keeps; empty: a fresh one each start
    QList<double> Seconds;
    QList<int> Fetched;  // assets the site sent in full, per start
};

// Launches one contender and returns the seconds until the page's load event, or -1, and
// how many assets the site sent in full meanwhile.
double Launch(QProcess& site, const TContender& contender, const QString& url, int* fetched = nullptr)
{
    QTemporaryDir fresh;
    const QString profile = contender.Profile.isEmpty() ? fresh.path() : contender.Profile;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", profile);
    environment.remove("XDG_CACHE_HOME");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    site.readAll();
    const qint64 launched = NowMicroseconds();
    process.start(contender.Program, contender.Arguments(url, profile));
    qint64 ready = 0;
    QElapsedTimer clock;
    clock.start();
    QString log;
    while (ready == 0 && clock.elapsed() < 120000) {
        site.waitForReadyRead(100);
        log += QString::fromUtf8(site.readAll());
        const qsizetype at = log.indexOf(QStringLiteral("ready "));
        if (at >= 0) {
            const qsizetype value = log.indexOf(QStringLiteral("at="), at);
            ready = log.mid(value + 3, log.indexOf(u'\n', value) - value - 3).toLongLong();
        }
    }
    if (fetched)
        *fetched = int(log.count(QStringLiteral(" 200\n")));
    QThread::msleep(500);  // what the page still writes to its cache
    EndTree(process);
    return ready == 0 ? -1 : (ready - launched) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: wan_bench ROUNDS CLIENT BARE_VIEW [CHROMIUM]\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);

    QProcess site;
    site.start(DEMO_SITE_PATH, {"0", "--assets-kib=3700"});
    if (!site.waitForReadyRead(10000))
        return 1;
    const QString siteUrl = QString::fromUtf8(site.readLine()).trimmed().section(' ', -1);
    const quint16 sitePort = quint16(QUrl(siteUrl).port());

    QThread linkThread;
    auto* link = new TSlowLink(sitePort);
    link->moveToThread(&linkThread);
    QObject::connect(&linkThread, &QThread::finished, link, &QObject::deleteLater);
    linkThread.start();
    quint16 port = 0;
    QMetaObject::invokeMethod(link, [&] { port = link->Listen(); }, Qt::BlockingQueuedConnection);
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    if (rounds == 0) {  // the slow site alone, to try by hand
        std::printf("%s\n", qPrintable(url));
        std::fflush(stdout);
        return application.exec();
    }

    QTemporaryDir oursWarm, chromiumWarm;
    const auto chromium = [](const QString& url, const QString& profile) {
        QStringList arguments{"--app=" + url + "?sjnumber=chromium", "--user-data-dir=" + profile, "--no-first-run",
                              "--no-default-browser-check", "--disable-background-networking",
                              "--disable-component-update", "--disable-sync", "--disable-default-apps", "--disable-gpu"};
        if (geteuid() == 0)
            arguments << "--no-sandbox";
        return arguments;
    };
    const auto ours = [](const QString& url, const QString&) { return QStringList{url}; };
    QList<TContender> contenders{
        {"quorvel-erp, first start", argv[2], ours, {}, {}, {}},
        {"quorvel-erp, later start", argv[2], ours, oursWarm.path(), {}, {}},
        {"bare QWebEngineView", argv[3], [](const QString& url, const QString&) { return QStringList{url + "?sjnumber=bare"}; }, {}, {}, {}},
    };
    if (argc > 4) {
        contenders.append({"chromium --app, first", argv[4], chromium, {}, {}, {}});
        contenders.append({"chromium --app, later", argv[4], chromium, chromiumWarm.path(), {}, {}});
    }
    // The later starts find what one earlier start kept.
    Launch(site, contenders[1], url);
    if (argc > 4)
        Launch(site, contenders[4], url);

    for (int round = 0; round < rounds; ++round)
        for (TContender& contender : contenders) {
            int fetched = 0;
            const double seconds = Launch(site, contender, url, &fetched);
            if (seconds < 0) {
                std::fprintf(stderr, "%s never loaded the page\n", qPrintable(contender.Name));
                return 1;
            }
            contender.Seconds.append(seconds);
            contender.Fetched.append(fetched);
        }
    linkThread.quit();
    linkThread.wait();
    site.terminate();
    site.waitForFinished();

    std::printf("%d rounds, interleaved; 20 Mbit/s, 50 ms round trip, 3.7 MB of cacheable assets;\n"
                "time from launch to the page's load event, median (min - max)\n", rounds);
    for (const TContender& c : contenders) {
        QList<double> sorted = c.Seconds;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  %-28s %6.2f s  (%.2f - %.2f)   assets sent in full: %d of 9\n", qPrintable(c.Name),
                    Median(c.Seconds), sorted.first(), sorted.last(), *std::max_element(c.Fetched.begin(), c.Fetched.end()));
    }
    std::printf("ours first / bare view: %.2f\n", Median(contenders[0].Seconds) / Median(contenders[2].Seconds));
    if (argc > 4)
        std::printf("ours later / chromium later: %.2f\n", Median(contenders[1].Seconds) / Median(contenders[4].Seconds));
    return 0;
}
