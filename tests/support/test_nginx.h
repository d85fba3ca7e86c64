#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "ends_with_test.h"
#include "test_server.h"

// Debian's nginx on 127.0.0.1, in a folder of the test's own, serving a site over TLS that asks
// every client for a certificate from one authority (ssl_verify_client on), as an operator's
// front server does: the sign-in answers 302 to the start page, the start page is `startPage`,
// and every request is logged with nginx's verdict on the client's certificate.
class TTestNginx {
public:
    // False when nginx is missing or does not start; `serverCertificate` and its key beside it
    // (NAME.pem, NAME.key), `clientAuthority` the PEM file of the authority it takes clients from.
    bool Start(const QString& serverCertificate, const QString& clientAuthority, const QByteArray& startPage)
    {
        const QString nginx = QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/sbin"});
        if (nginx.isEmpty() || !FFolder.isValid())
            return false;
        QDir(FFolder.path()).mkpath("www");
        QFile page(FFolder.filePath("www/index.html"));
        if (!page.open(QIODevice::WriteOnly) || page.write(startPage) < 0)
            return false;
        page.close();
        // nginx listens where it is told: a port free a moment ago.
        FPort = FreePort();
        const QString key = QString(serverCertificate).replace(".pem", ".key");
        const QString config = QStringLiteral(R"(daemon off;
master_process off;
pid %1/nginx.pid;
error_log %1/error.log info;
events { worker_connections 64; }
http {
    log_format verdict '$request_uri $ssl_client_verify $ssl_client_fingerprint';
    access_log %1/access.log verdict;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    server {
        listen 127.0.0.1:%2 ssl;
        ssl_certificate %3;
        ssl_certificate_key %4;
        ssl_client_certificate %5;
        ssl_verify_client on;
        location = /login_mac { return 302 /; }
        location / { root %1/www; index index.html; }
    }
}
)")
                                   .arg(FFolder.path())
                                   .arg(FPort)
                                   .arg(serverCertificate, key, clientAuthority);
        QFile file(FFolder.filePath("nginx.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
            return false;
        file.close();
        EndsWithTest(FProcess);
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(nginx, {"-p", FFolder.path(), "-c", FFolder.filePath("nginx.conf")});
        if (!FProcess.waitForStarted(10000))
            return false;
        // Up once its pid file is written, or gone with what it said.
        for (int i = 0; i < 100 && !QFile::exists(FFolder.filePath("nginx.pid")); ++i) {
            if (FProcess.waitForFinished(100)) {
                qWarning("nginx ended: %s", FProcess.readAll().constData());
                return false;
            }
        }
        return QFile::exists(FFolder.filePath("nginx.pid"));
    }
    ~TTestNginx()
    {
        FProcess.terminate();
        FProcess.waitForFinished(5000);
    }

    QString Url() const { return QStringLiteral("https://127.0.0.1:%1/").arg(FPort); }
    // "URI VERDICT FINGERPRINT" for each request so far: VERDICT is SUCCESS, NONE or FAILED:reason.
    QStringList Requests() const
    {
        QFile log(FFolder.filePath("access.log"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString ErrorLog() const
    {
        QFile log(FFolder.filePath("error.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private:
    QTemporaryDir FFolder;
    QProcess FProcess;
    quint16 FPort = 0;
};
