#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

// A headless Wayland session of the test's own (tests/wayland/session.sh: sway, XWayland,
// fcitx5 with pinyin on a session bus), with a keyboard and a pointer of the test's own in it
// (wl-input). sway refuses to run as root: as root the session and its programs run as nobody.
// The test defines WAYLAND_SESSION_SCRIPT and WL_INPUT_PATH.
class TWaylandSession {
public:
    QString Error;

    bool Start()
    {
        if (!FFolder.isValid())
            return Fail(QStringLiteral("no temporary folder"));
        if (!GiveToSessionUser(FFolder.path()))
            return Fail(QStringLiteral("the session's folder cannot be given to nobody"));
        const QProcessEnvironment environment = CompositorEnvironment();
        FSession.setProcessEnvironment(environment);
        FSession.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Launch(FSession, QStringLiteral(WAYLAND_SESSION_SCRIPT), {FFolder.path()});
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(FFolder.filePath(QStringLiteral("session.env"))) && clock.elapsed() < 30000 &&
               FSession.state() != QProcess::NotRunning)
            QTest::qWait(100);
        QFile file(FFolder.filePath(QStringLiteral("session.env")));
        if (!file.open(QIODevice::ReadOnly))
            return Fail(QStringLiteral("the session did not come up: ") + Log(QStringLiteral("sway.log")));
        FEnvironment = environment;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (const qsizetype equals = line.indexOf('='); equals > 0)
                FEnvironment.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        FInput.setProcessEnvironment(FEnvironment);
        Launch(FInput, QStringLiteral(WL_INPUT_PATH), {QStringLiteral("--size"), QStringLiteral("1600x1000")});
        if (!FInput.waitForReadyRead(10000) || FInput.readLine().trimmed() != "ready")
            return Fail(QStringLiteral("wl-input: ") + QString::fromUtf8(FInput.readAllStandardError()));
        return true;
    }

    // The environment a headless wlroots compositor (sway, cage) starts in: the test's own
    // without its display, session bus or Qt platform, with no screens or input devices and
    // software rendering.
    static QProcessEnvironment CompositorEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "QT_IM_MODULE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        return environment;
    }

    // Makes `folder` the session user's, others allowed to look in (its programs are theirs).
    static bool GiveToSessionUser(const QString& folder)
    {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
        return geteuid() != 0 || ::chown(folder.toLocal8Bit().constData(), kNobody, kNobody) == 0;
    }

    // The session's environment, as its programs have it.
    const QProcessEnvironment& Environment() const { return FEnvironment; }

    // Starts `program` in the session, as the session's user.
    static void Launch(QProcess& process, const QString& program, const QStringList& arguments)
    {
        if (geteuid() == 0)
            process.start(QStringLiteral("setpriv"), QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + arguments);
        else
            process.start(program, arguments);
    }

    // Runs `program` to its end in the session; what it printed.
    QString Run(const QString& program, const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(FEnvironment);
        Launch(process, program, arguments);
        process.waitForFinished(15000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // One wl-input command; its answer ("ok", "ok late MS" or "error: ...").
    QString Input(const QString& command)
    {
        FInput.write(command.toUtf8() + '\n');
        FInput.waitForBytesWritten(5000);
        QElapsedTimer clock;
        clock.start();
        while (!FInput.canReadLine() && clock.elapsed() < 30000)
            FInput.waitForReadyRead(100);
        return QString::fromUtf8(FInput.readLine()).trimmed();
    }

    // The compositor's windows: each one's name, shell ("xdg_shell" or "xwayland"), rectangle,
    // whether it floats (drawn above the tiled ones) and whether it has the focus, in the tree's
    // order.
    struct TWindow {
        QString Name;
        QString Shell;
        QRect Rect;
        bool Floating = false;
        bool Focused = false;
    };
    QList<TWindow> Windows() const
    {
        QList<TWindow> windows;
        const QJsonObject tree = QJsonDocument::fromJson(Run(QStringLiteral("swaymsg"), {"-r", "-t", "get_tree"}).toUtf8()).object();
        Collect(tree, false, &windows);
        return windows;
    }

    // A screenshot of the output.
    bool Screenshot(const QString& path) const
    {
        const QString inSession = FFolder.filePath(QStringLiteral("shot.png"));
        Run(QStringLiteral("grim"), {inSession});
        QFile::remove(path);
        return QFile::copy(inSession, path);
    }

    QString Log(const QString& name) const
    {
        QFile file(FFolder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(2000)) : QString();
    }

    ~TWaylandSession()
    {
        FInput.kill();
        FInput.waitForFinished(5000);
        FSession.terminate();
        if (!FSession.waitForFinished(5000))
            FSession.kill();
    }

private:
    static constexpr uid_t kNobody = 65534;

    static void Collect(const QJsonObject& node, bool floating, QList<TWindow>* windows)
    {
        if (!node.value(QStringLiteral("shell")).toString().isEmpty()) {
            const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
            windows->append({node.value(QStringLiteral("name")).toString(), node.value(QStringLiteral("shell")).toString(),
                             QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(), r.value("height").toInt()),
                             floating, node.value(QStringLiteral("focused")).toBool()});
        }
        for (const QJsonValue child : node.value(QStringLiteral("nodes")).toArray())
            Collect(child.toObject(), floating, windows);
        for (const QJsonValue child : node.value(QStringLiteral("floating_nodes")).toArray())
            Collect(child.toObject(), true, windows);
    }

    bool Fail(const QString& error)
    {
        Error = error;
        return false;
    }

    QTemporaryDir FFolder;
    QProcess FSession;
    QProcess FInput;
    QProcessEnvironment FEnvironment;
};
