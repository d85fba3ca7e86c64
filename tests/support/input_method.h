#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ends_with_test.h"

// fcitx5 with pinyin, as a Chinese desktop has it, on a D-Bus session bus of the test's own and
// with a profile of its own (nothing of the machine's). Only the add-ons an input field needs are
// loaded (never cloud pinyin, which would ask the network).
class TInputMethod {
public:
    QString Error;

    // The session bus, before the QApplication: the input method's Qt module connects to the bus
    // it finds when the application starts, and to fcitx5 whenever fcitx5 comes up on it. The bus
    // starts no service on demand: a call to fcitx5 before the test's own has taken its name
    // would otherwise start the machine's, with the machine's profile.
    bool StartBus()
    {
        QFile config(FHome.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return Fail(QStringLiteral("the bus's configuration cannot be written"));
        config.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        config.close();
        // A child of this process's own, in the foreground (no --fork), that ends with it however it
        // ends: nothing of the test's is left running after it.
        int pipe[2];
        if (::pipe(pipe) != 0)
            return Fail(QStringLiteral("no pipe for dbus-daemon"));
        const QByteArray option = "--config-file=" + config.fileName().toLocal8Bit();
        const pid_t parent = ::getpid();
        FBusPid = ::fork();
        if (FBusPid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(1);
            ::dup2(pipe[1], STDOUT_FILENO);
            ::close(pipe[0]);
            ::close(pipe[1]);
            ::execlp("dbus-daemon", "dbus-daemon", option.constData(), "--nofork", "--nopidfile", "--print-address=1", nullptr);
            ::_exit(127);
        }
        ::close(pipe[1]);
        FILE* bus = ::fdopen(pipe[0], "r");
        char address[512] = {};
        const bool told = FBusPid > 0 && bus && std::fgets(address, sizeof address, bus);
        if (bus)
            std::fclose(bus);
        else
            ::close(pipe[0]);
        if (!told)
            return Fail(QStringLiteral("dbus-daemon told no address (is dbus-daemon installed?)"));
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(address).trimmed());
        qputenv("QT_IM_MODULE", "fcitx");
        return true;
    }

    // fcitx5, once the application runs.
    bool Start()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("fcitx5")).isEmpty())
            return Fail(QStringLiteral("fcitx5 is not installed (scripts/install-deps installs it)"));
        QDir(FHome.path()).mkpath(QStringLiteral("config/fcitx5"));
        QFile profile(FHome.filePath(QStringLiteral("config/fcitx5/profile")));
        if (!profile.open(QIODevice::WriteOnly))
            return Fail(QStringLiteral("the profile cannot be written"));
        profile.write("[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                      "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                      "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
                      "[GroupOrder]\n0=Default\n");
        profile.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), FHome.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), FHome.filePath(QStringLiteral("data")));
        FFcitx.setProcessEnvironment(environment);
        FFcitx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FFcitx.setStandardOutputFile(QProcess::nullDevice());
        EndsWithTest(FFcitx);
        FFcitx.start(QStringLiteral("fcitx5"), {"--disable=all", "--enable=dbus,dbusfrontend,xcb,keyboard,pinyin,punctuation,classicui",
                                                "--verbose=default=2"});
        QElapsedTimer clock;
        clock.start();
        while (Remote({}).isEmpty() && clock.elapsed() < 90000)
            QThread::msleep(100);
        if (Remote({}).isEmpty())
            return Fail(QStringLiteral("fcitx5 did not come up on the bus"));
        return true;
    }

    // fcitx5-remote's answer: "2" while the focused field's input method is on (pinyin), "1"
    // while it is off; "" when fcitx5 does not answer.
    static QString Remote(const QStringList& arguments)
    {
        QProcess remote;
        remote.start(QStringLiteral("fcitx5-remote"), arguments);
        if (!remote.waitForFinished(5000) || remote.exitCode() != 0)
            return {};
        return QString::fromUtf8(remote.readAllStandardOutput()).trimmed();
    }

    // Stops fcitx5 (true) or lets it go on (false): an input method slow to answer, as on a
    // busy machine. Nothing when it is not running (a process id of 0 would stop the test's
    // whole process group).
    void Hold(bool held) const
    {
        if (FFcitx.processId() > 0)
            ::kill(pid_t(FFcitx.processId()), held ? SIGSTOP : SIGCONT);
    }

    ~TInputMethod()
    {
        FFcitx.kill();
        FFcitx.waitForFinished(5000);
        if (FBusPid > 0) {
            ::kill(FBusPid, SIGTERM);
            ::waitpid(FBusPid, nullptr, 0);
        }
    }

private:
    bool Fail(const QString& error)
    {
        Error = error;
        return false;
    }

    QTemporaryDir FHome;
    QProcess FFcitx;
    pid_t FBusPid = 0;
};
