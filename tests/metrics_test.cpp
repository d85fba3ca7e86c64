#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>
#include <pty.h>
#include <pwd.h>
#include <unistd.h>

#include "ends_with_test.h"
#include "fake_prompts.h"
#include "metrics.h"
#include "printing.h"
#include "real_pointer.h"
#include "window_fixture.h"

namespace {
// The site: a field that has the focus, for a scanner's code.
const QByteArray kPage = "<html><body><input id=code></body></html>";
} // namespace

// The client's health where fleet monitoring looks: the file the client keeps, copied by the
// package's collector into node exporter's textfile folder, served by a real node exporter.
class MetricsTest : public QObject {
    Q_OBJECT

    QTemporaryDir FFolder;

    // Whether `text` (Prometheus's text format) has a sample of `metric` with these labels among
    // its own (the others empty or anything) and this value.
    static bool HasSample(const QByteArray& text, const QString& metric, const QMap<QString, QString>& labels, const QString& value)
    {
        static const QRegularExpression sample(QStringLiteral("^([a-z_]+)\\{(.*)\\} (\\S+)$"));
        static const QRegularExpression label(QStringLiteral("([a-z_]+)=\"([^\"]*)\""));
        for (const QString& line : QString::fromUtf8(text).split(u'\n')) {
            const auto match = sample.match(line);
            if (!match.hasMatch() || match.captured(1) != metric || match.captured(3) != value)
                continue;
            QMap<QString, QString> found;
            for (const auto& pair : label.globalMatch(match.captured(2)))
                found.insert(pair.captured(1), pair.captured(2));
            if (std::all_of(labels.keyValueBegin(), labels.keyValueEnd(), [&found](const auto& pair) { return found.value(pair.first) == pair.second; }))
                return true;
        }
        return false;
    }

    // What a program printed, and whether it ended well.
    static QPair<int, QByteArray> Run(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(30000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
    }

private Q_SLOTS:
    void afterASignInAPrintAndAScan()
    {
        const QString exporter = QStandardPaths::findExecutable("prometheus-node-exporter");
        const QString promtool = QStandardPaths::findExecutable("promtool");
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X server: scripts/test provides one");
        if (exporter.isEmpty() || promtool.isEmpty())
            QSKIP("prometheus-node-exporter or promtool is missing: scripts/install-deps installs them");
        const passwd* account = ::getpwuid(::getuid());
        QVERIFY(account);
        const QString user = QString::fromLocal8Bit(account->pw_name);
        const QString users = FFolder.filePath("run");      // the package's /run/quorvel-erp/metrics
        const QString textfiles = FFolder.filePath("textfile");
        QVERIFY(QDir().mkpath(users) && QDir().mkpath(textfiles));
        TMetrics metrics(MetricsPath(users + "/%u.prom", user), nullptr);

        // A serial scanner on a pseudo-terminal, and the site with a field for its code.
        int master = -1, slave = -1;
        char name[256] = {};
        QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
        ::close(slave);
        TTestServer server;
        TWindowFixture f;
        TBrowserSetup setup = f.Setup(server.Url());
        setup.Scanners.Ports = {QString::fromLocal8Bit(name)};
        server.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Respond(s, 302, {}, {{"Location", "/"}}); });
        server.Page("/", kPage);
        f.Open(setup);
        QTRY_VERIFY_WITH_TIMEOUT(f.Window->Chromium1->isVisible(), 20000);
        f.Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.Window.get()));
        QTest::qWait(500);
        QVERIFY(ClickElement(f.Window->Chromium1, QStringLiteral("code")));
        QTest::qWait(300);
        QVERIFY(::write(master, "SO-0042\r", 8) == 8);
        // A label its queue refused: no print server answers here.
        qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
        TFakePrompts prompts;
        TPrinting printing(&prompts, {{QStringLiteral("/labels"), QStringLiteral("Labels")}}, nullptr);
        bool printed = false;
        printing.PrintRaw(QStringLiteral("http://erp.example.com/labels/1"), QStringLiteral("label"), "^XA^XZ", [&printed](const QString&) {
            printed = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(printed, 15000);
        // Written within a few seconds of the last of them: the scan and the print, in either
        // order (a loaded machine's print may end after a write that had the scan).
        const QString file = metrics.Path();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file) && [&file] {
            QFile text(file);
            const QByteArray written = text.open(QIODevice::ReadOnly) ? text.readAll() : QByteArray();
            return written.contains("event=\"scanner\",result=\"typed\"") && written.contains("event=\"print\",result=\"refused\"");
        }(), 10000);
        ::close(master);

        // The file as Prometheus's own tool judges it.
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const auto [lint, said] = Run(promtool, {"check", "metrics"}, written.readAll());
        QVERIFY2(lint == 0, said.constData());

        // The package's collector copies it, with the user's name, to the textfile folder.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUORVEL_METRICS_FROM", users);
        environment.insert("QUORVEL_METRICS_TO", textfiles);
        const auto [copied, why] = Run(QStringLiteral(SOURCE_DIR "/packaging/quorvel-erp-collect-metrics"), {}, {}, environment);
        QVERIFY2(copied == 0, why.constData());
        QVERIFY(QFile::exists(textfiles + "/quorvel-erp-" + user + ".prom"));

        // A real node exporter serves it, on loopback, nothing else collected.
        const quint16 port = FreePort();
        QProcess node;
        EndsWithTest(node);
        node.setProcessChannelMode(QProcess::MergedChannels);
        node.start(exporter, {"--web.listen-address=127.0.0.1:" + QString::number(port), "--collector.disable-defaults", "--collector.textfile",
                              "--collector.textfile.directory=" + textfiles});
        QVERIFY(node.waitForStarted());
        QNetworkAccessManager network;
        QByteArray served;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
            std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)))));
            QSignalSpy done(reply.get(), &QNetworkReply::finished);
            if (!reply->isFinished() && !done.wait(3000))
                return false;
            served = reply->readAll();
            return reply->error() == QNetworkReply::NoError;
        })(), 15000);
        // Its own figures first: a failure shows what it served of ours.
        QByteArray ours;
        for (const QByteArray& line : served.split('\n'))
            if (line.contains("quorvel_erp") || line.contains("textfile"))
                ours += line + '\n';
        served = ours;
        QVERIFY2(served.contains("node_textfile_scrape_error 0"), served.constData());
        QVERIFY2(HasSample(served, "quorvel_erp_events_total", {{"user", user}, {"event", "sign_in"}, {"result", "answered"}}, "1"), served.constData());
        QVERIFY2(HasSample(served, "quorvel_erp_events_total", {{"user", user}, {"event", "print"}, {"queue", "Labels"}, {"result", "refused"}}, "1"),
                 served.constData());
        QVERIFY2(HasSample(served, "quorvel_erp_events_total", {{"user", user}, {"event", "scanner"}, {"result", "typed"}}, "1"), served.constData());
        QVERIFY2(HasSample(served, "quorvel_erp_last_sign_in_answered", {{"user", user}}, "1"), served.constData());
        QVERIFY2(QRegularExpression(QStringLiteral("quorvel_erp_memory_bytes\\{process=\"engine\",user=\"%1\"\\} [1-9]").arg(user))
                     .match(QString::fromUtf8(served))
                     .hasMatch(),
                 served.constData());
    }

    // A file the client cannot write is told once, and the client goes on.
    void anUnwritableFileIsToldOnce()
    {
        QStringList told;
        const int listener = AddEventListener([&told](TEventLevel, TEvent event, const QString& text, const QList<TEventField>&) {
            if (event == TEvent::Settings)
                told.append(text);
        });
        {
            TMetrics metrics(QStringLiteral("/proc/quorvel-erp/metrics.prom"), nullptr);
            QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
            NoteEvent(TEvent::Scanner, {{"QUORVEL_RESULT", QStringLiteral("typed")}});
            QTest::qWait(3000);
        }
        RemoveEventListener(listener);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith(QStringLiteral("metrics not written to /proc/quorvel-erp/metrics.prom: ")), qPrintable(told.first()));
    }
};

QTEST_MAIN(MetricsTest)
#include "metrics_test.moc"
