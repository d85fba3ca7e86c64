#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUuid>
#include <memory>
#include <unistd.h>

#include "ends_with_test.h"

// A print server of the test's own: cupsd (as root) with a configuration and a socket in a
// folder of its own, never the machine's server; this process and its children find it by
// CUPS_SERVER. Its queues use the Generic PDF driver of cups-filters and write each job to
// out/QUEUE.pdf. The filters run as lp: the folders are open to it.
struct TTestPrintServer {
    QString Folder;
    QProcess Daemon;

    // Why it cannot run here, or "" once it runs.
    QString Start()
    {
        if (geteuid() != 0)
            return QStringLiteral("a print server of the test's own needs root (CI runs as root)");
        if (QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")}).isEmpty() ||
            !QFile::exists(kGenericPdf))
            return QStringLiteral("cupsd or cups-filters is missing: scripts/install-deps installs them");
        Folder = QStringLiteral("/tmp/quorvel-print-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        for (const char* sub : {"", "/out", "/spool", "/cache", "/state", "/log", "/temp", "/filter"})
            QDir().mkpath(Folder + sub);
        for (const char* sub : {"", "/filter"})
            QFile::setPermissions(Folder + sub, QFileDevice::Permissions(0x7755));
        QFile::setPermissions(Folder + "/out", QFileDevice::Permissions(0x7777));
        Write(QStringLiteral("cupsd.conf"), QStringLiteral("Listen %1/cups.sock\nLogLevel warn\nErrorPolicy stop-printer\n"
                                                           "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                                           "<Policy default>\n<Limit All>\nOrder allow,deny\nAllow all\n</Limit>\n</Policy>\n")
                                                .arg(Folder));
        Write(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/temp\nCacheDir %1/cache\nStateDir %1/state\n"
                             "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\nPageLog %1/log/page_log\nFileDevice Yes\nUser lp\n")
                  .arg(Folder));
        qputenv("CUPS_SERVER", (Folder + "/cups.sock").toUtf8());
        return Resume();
    }
    // Starts the server again after Stop(), its queues as they were.
    QString Resume()
    {
        EndsWithTest(Daemon);
        Daemon.start(QStringLiteral("/usr/sbin/cupsd"),
                     {"-f", "-c", Folder + "/cupsd.conf", "-s", Folder + "/cups-files.conf"});
        // Until its socket is there (a loaded machine's first start of it may take a while), or it ends.
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(Folder + "/cups.sock") && clock.elapsed() < 90000 && Daemon.state() != QProcess::NotRunning)
            QTest::qWait(50);
        QTest::qWait(200);
        return QFile::exists(Folder + "/cups.sock") ? QString()
                                                    : QStringLiteral("cupsd did not start in %1 s: %2")
                                                          .arg(clock.elapsed() / 1000)
                                                          .arg(QString::fromUtf8(Daemon.readAllStandardError()));
    }
    void Stop()
    {
        Daemon.terminate();
        Daemon.waitForFinished(10000);
        QFile::remove(Folder + "/cups.sock");
    }
    ~TTestPrintServer()
    {
        Stop();
        if (!Folder.isEmpty())
            QDir(Folder).removeRecursively();
    }

    // Filters for a queue's driver in place of its own last one: one that fails, one that keeps a
    // job printing for a minute (a printer that does not answer).
    static inline const QByteArray kFailingFilter = "#!/bin/sh\necho 'ERROR: the test filter fails' >&2\nexit 1\n";
    static inline const QByteArray kHoldingFilter = "#!/bin/sh\nsleep 60\n";

    // A queue writing out/NAME.pdf, on `media` by default ("" for the driver's own, Letter);
    // `filter`: a script its driver runs last instead of writing the PDF.
    bool AddQueue(const QString& name, const QString& media = {}, const QByteArray& filterScript = {})
    {
        QString ppd = kGenericPdf;
        if (!filterScript.isEmpty()) {
            QFile filter(Folder + "/filter/" + name);
            filter.open(QIODevice::WriteOnly);
            filter.write(filterScript);
            filter.close();
            filter.setPermissions(QFileDevice::Permissions(0x7755));
            QFile generic(kGenericPdf);
            generic.open(QIODevice::ReadOnly);
            QByteArray driver = generic.readAll();
            driver.replace("*cupsFilter: \"application/vnd.cups-pdf 0 -\"",
                           "*cupsFilter: \"application/vnd.cups-pdf 0 " + (Folder + "/filter/" + name).toUtf8() + "\"");
            ppd = Folder + "/filter/" + name + ".ppd";
            QFile out(ppd);
            out.open(QIODevice::WriteOnly);
            out.write(driver);
            out.close();
            out.setPermissions(QFileDevice::Permissions(0x6644));
        }
        QStringList arguments{"-p", name, "-E", "-v", "file://" + Output(name), "-P", ppd};
        if (!media.isEmpty())
            arguments << "-o" << "media=" + media;
        return Command(QStringLiteral("lpadmin"), arguments);
    }
    QString Output(const QString& queue) const { return Folder + "/out/" + queue + ".pdf"; }
    // A queue without a driver (the administrator's raw queue of a label or receipt printer),
    // sending each job as it is to the network printer at 127.0.0.1:`port`.
    static bool AddRawQueue(const QString& name, quint16 port)
    {
        return Command(QStringLiteral("lpadmin"), {"-p", name, "-E", "-v", QStringLiteral("socket://127.0.0.1:%1").arg(port), "-m", "raw"});
    }
    // Runs one of the print system's commands on this server.
    static bool Command(const QString& program, const QStringList& arguments)
    {
        QProcess command;
        command.start(program, arguments);
        return command.waitForFinished(20000) && command.exitCode() == 0;
    }
    // The jobs not yet ended on the server, one per line.
    static QString OpenJobs()
    {
        QProcess list;
        list.start(QStringLiteral("lpstat"), {"-o"});
        list.waitForFinished(10000);
        return QString::fromUtf8(list.readAllStandardOutput()).trimmed();
    }

    void Write(const QString& name, const QString& text) const
    {
        QFile file(Folder + '/' + name);
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
    }

    static inline const QString kGenericPdf = QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd");
};

// A network label or receipt printer as the print server reaches it (its port 9100 on a real
// one): it keeps what each connection sent, and closes its end once the sender has finished, as
// printers do (the print server's socket backend waits for that).
struct TNetworkPrinter : QObject {
    QTcpServer Server;
    QList<QByteArray> Received;                          // one per connection that has ended

    bool Listen()
    {
        QObject::connect(&Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = Server.nextPendingConnection()) {
                auto bytes = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, bytes] { bytes->append(socket->readAll()); });
                QObject::connect(socket, &QTcpSocket::readChannelFinished, socket, [this, socket, bytes] {
                    bytes->append(socket->readAll());
                    Received.append(*bytes);
                    socket->disconnectFromHost();
                    socket->deleteLater();
                });
            }
        });
        return Server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 Port() const { return Server.serverPort(); }
};
