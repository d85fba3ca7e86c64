#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include "ends_with_test.h"

// The bundled demo site on a port the system picks, for tests that run the client as shipped
// (the test defines DEMO_SITE_PATH). Its log is every sign-in, page view and download.
struct TDemoSite {
    QProcess Process;
    QString Url;                                         // http://127.0.0.1:PORT/
    QString Log;

    // On `port` (0: one the system picks), with the site's options.
    bool Start(const QStringList& options = {}, int port = 0)
    {
        EndsWithTest(Process);
        Process.start(DEMO_SITE_PATH, QStringList{QString::number(port)} + options);
        if (!Process.waitForReadyRead(10000))
            return false;
        Url = QString::fromUtf8(Process.readLine()).trimmed().section(u' ', -1);
        return Url.startsWith(QStringLiteral("http://127.0.0.1:"));
    }
    // The log so far.
    const QString& ReadLog()
    {
        Log += QString::fromUtf8(Process.readAll());
        return Log;
    }
    // Whether `text` shows in the log within `ms`. The event loop runs meanwhile: a client in
    // the test's own process goes on.
    bool WaitFor(const QString& text, int ms = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!ReadLog().contains(text) && clock.elapsed() < ms)
            QTest::qWait(100);
        return Log.contains(text);
    }
    // The session numbers the site has seen signing in, in order.
    QStringList SignIns()
    {
        QStringList sessions;
        static const QRegularExpression signIn(QStringLiteral("^sign-in mac=\\S* sjnumber=(\\S+)"), QRegularExpression::MultilineOption);
        for (const auto& match : signIn.globalMatch(ReadLog()))
            sessions.append(match.captured(1));
        return sessions;
    }
    int Port() const { return QUrl(Url).port(); }
    void Stop()
    {
        Process.terminate();
        Process.waitForFinished(10000);
    }
    ~TDemoSite() { Stop(); }
};

// Runs a command to its end and returns what it printed.
inline QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The environment of a desktop session, which has a runtime folder (where the client keeps its
// single-instance lock): `folder`, made private.
inline QProcessEnvironment DesktopSession(const QString& folder)
{
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    return environment;
}
