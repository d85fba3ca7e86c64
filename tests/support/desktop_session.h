#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>
#include <xcb/xcb.h>

#include "engine_hardening.h"
#include "session_user.h"
#include "settings_folder.h"
#include "window_manager.h"

// A headless desktop session of the test's own (tests/desktop/session.sh): a Wayland one (sway
// with XWayland beside it) or an X server with a window manager (openbox), fcitx5 with pinyin on
// a session bus, and a keyboard and a pointer of the test's own in it (desktop-input). sway
// refuses to run as root: as root the session and its programs run as nobody. The test defines
// DESKTOP_SESSION_SCRIPT and DESKTOP_INPUT_PATH.
class TDesktopSession {
public:
    enum class TKind { Wayland, X11 };

    // With `accessibility`, AT-SPI's bus and registry run in the session, no screen reader on yet.
    explicit TDesktopSession(TKind kind, bool accessibility = false) : FKind(kind), FAccessibility(accessibility) {}

    TKind Kind() const { return FKind; }
    // What the compositor or window manager calls the client's own windows.
    QString NativeShell() const { return FKind == TKind::Wayland ? QStringLiteral("xdg_shell") : QStringLiteral("x11"); }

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
        // A process group of its own: its end ends whatever its parts started.
        QStringList arguments{SessionUser::Program(QStringLiteral(DESKTOP_SESSION_SCRIPT)), FFolder.path(),
                              FKind == TKind::Wayland ? QStringLiteral("wayland") : QStringLiteral("x11")};
        if (FAccessibility)
            arguments << QStringLiteral("accessibility");
        Launch(FSession, QStringLiteral("setsid"), arguments);
        // The script waits for each part in turn and names the one that did not come up.
        QElapsedTimer clock;
        clock.start();
        const auto there = [this](const char* name) { return QFile::exists(FFolder.filePath(QLatin1String(name))); };
        while (!there("session.env") && !there("session.failed") && FSession.state() != QProcess::NotRunning && clock.elapsed() < kStartMs)
            QTest::qWait(100);
        QFile file(FFolder.filePath(QStringLiteral("session.env")));
        if (!file.open(QIODevice::ReadOnly)) {
            if (there("session.failed"))
                return Fail(QStringLiteral("the session did not come up: ") + Log(QStringLiteral("session.failed")));
            return Fail(QStringLiteral("the session did not come up in %1 s (its script %2)")
                            .arg(clock.elapsed() / 1000)
                            .arg(FSession.state() == QProcess::NotRunning ? QStringLiteral("ended") : QStringLiteral("still waits")));
        }
        FEnvironment = environment;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (const qsizetype equals = line.indexOf('='); equals > 0)
                FEnvironment.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        FInput.setProcessEnvironment(FEnvironment);
        Launch(FInput, QStringLiteral(DESKTOP_INPUT_PATH),
               FKind == TKind::Wayland ? QStringList{QStringLiteral("--size"), QStringLiteral("1600x1000")} : QStringList{QStringLiteral("--x11")});
        if (!FInput.waitForReadyRead(60000) || FInput.readLine().trimmed() != "ready")
            return Fail(QStringLiteral("desktop-input: ") + QString::fromUtf8(FInput.readAllStandardError()));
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

    static bool GiveToSessionUser(const QString& folder) { return SessionUser::Give(folder); }

    // The session's environment, as its programs have it.
    const QProcessEnvironment& Environment() const { return FEnvironment; }

    // Starts `program` in the session, as the session's user.
    static void Launch(QProcess& process, const QString& program, const QStringList& arguments)
    {
        SessionUser::Launch(process, program, arguments);
    }

    // A workstation's settings for the session's client in `folder`, `more` lines besides. Where
    // no user namespace can be made (the other release's root is a chroot), the pages run without
    // their sandbox, as an administrator's Sandbox=off does: the sandbox's own tests say why they skip.
    static bool WriteClientSettings(const QString& folder, const QByteArray& more = {})
    {
        return WriteSettingsFolder(folder, {{"client.conf", more + (UserNamespaceProblem().isEmpty() ? "" : "Sandbox=off\n")}});
    }

    // Starts the client (`program`) in the session as its user, its output with the test's, with
    // `environment` (the session's when none is given); true once its window shows, with the
    // pointer resting on it.
    bool StartClient(QProcess& client, const QString& program, const QStringList& arguments,
                     const QProcessEnvironment& environment = {})
    {
        client.setProcessEnvironment(environment.isEmpty() ? FEnvironment : environment);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        Launch(client, program, arguments);
        return RestPointerOn(QStringLiteral("QuorvelERP"));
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

    // One desktop-input command; its answer ("ok", "ok late MS" or "error: ...").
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

    // A hand on the mouse while a client starts: the pointer moves over its window named `name`
    // once it shows (within 60 s), as a person's does long before they click. On Wayland, a
    // click that reaches a just started client in one batch with its first pointer motion (the
    // client was busy when both came) is lost in the engine: seen as the first click of a loaded
    // machine's run, and every time with the client stopped for half a second while the pointer
    // came and clicked; a client that had the pointer move over it before never lost one.
    bool RestPointerOn(const QString& name)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            const TWindow window = WindowNamed(name);
            if (!window.Name.isEmpty())
                return PointAt(window.Rect.center());
            QTest::qWait(100);
        }
        return false;
    }

    // Points at a place on the screen from beside, as a hand does.
    bool PointAt(QPoint at)
    {
        const int x = at.x(), y = at.y();
        for (const QString& step : {QStringLiteral("move %1 %2").arg(x - 3).arg(y), QStringLiteral("sleep 100"),
                                    QStringLiteral("move %1 %2").arg(x).arg(y)})
            if (Input(step) != QStringLiteral("ok"))
                return false;
        return true;
    }

    // Points at a place on the screen from beside, as a hand does, and clicks.
    bool ClickAt(QPoint at)
    {
        return PointAt(at) && Input(QStringLiteral("sleep 200")) == QStringLiteral("ok") && Input(QStringLiteral("click")) == QStringLiteral("ok");
    }

    // The session's windows, bottom to top as far as the session tells: each one's name, shell
    // ("xdg_shell" or "xwayland" on Wayland, "x11" on X), content's rectangle on the screen,
    // whether the compositor or window manager keeps it above the ERP window (on sway: it
    // floats, drawn above the tiled ones; on X: it is stacked above), whether it has the focus,
    // and on X the window it belongs to (WM_TRANSIENT_FOR; on Wayland its parent makes it float).
    struct TWindow {
        QString Name;
        QString Shell;
        QRect Rect;
        bool Above = false;
        bool Focused = false;
        QString TransientFor;                            // on X: the name of the window its WM_TRANSIENT_FOR names
    };
    QList<TWindow> Windows() const
    {
        if (FKind == TKind::X11)
            return XWindows();
        QList<TWindow> windows;
        const QJsonObject tree = QJsonDocument::fromJson(Run(QStringLiteral("swaymsg"), {"-r", "-t", "get_tree"}).toUtf8()).object();
        Collect(tree, false, &windows);
        return windows;
    }

    // The session's window named `name`, or one with an empty name.
    TWindow WindowNamed(const QString& name) const
    {
        for (const TWindow& window : Windows())
            if (window.Name == name)
                return window;
        return {};
    }

    // Where the ERP window's content starts on the screen (its page's 0, 0 when the page fills it).
    QPoint ContentOrigin() const { return WindowNamed(QStringLiteral("QuorvelERP")).Rect.topLeft(); }

    // A screenshot of the screen.
    bool Screenshot(const QString& path) const
    {
        QFile::remove(path);
        if (FKind == TKind::X11)
            return XScreenshot().save(path);
        const QString inSession = FFolder.filePath(QStringLiteral("shot.png"));
        Run(QStringLiteral("grim"), {inSession});
        return QFile::copy(inSession, path);
    }

    QString Log(const QString& name) const
    {
        QFile file(FFolder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(2000)) : QString();
    }

    ~TDesktopSession()
    {
        FInput.kill();
        FInput.waitForFinished(5000);
        // The session's whole process group, what its parts started too (AT-SPI's registry,
        // XWayland), asked to end: the script waits for its parts, which leave no sockets behind.
        // Killed only while the script still runs: once it is gone its number may be another's.
        if (const auto group = pid_t(FSession.processId()); group > 0) {
            ::kill(-group, SIGTERM);
            if (!FSession.waitForFinished(15000)) {
                ::kill(-group, SIGKILL);
                FSession.waitForFinished(5000);
            }
        }
    }

private:
    // How long the session's script may take to bring all its parts up (it waits for each).
    static constexpr int kStartMs = 240000;

    static void Collect(const QJsonObject& node, bool floating, QList<TWindow>* windows)
    {
        if (!node.value(QStringLiteral("shell")).toString().isEmpty()) {
            const auto rect = [&node](const char* name) {
                const QJsonObject r = node.value(QLatin1String(name)).toObject();
                return QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(), r.value("height").toInt());
            };
            const QRect content = rect("window_rect").translated(rect("rect").topLeft());
            windows->append({node.value(QStringLiteral("name")).toString(), node.value(QStringLiteral("shell")).toString(), content,
                             floating, node.value(QStringLiteral("focused")).toBool(), QString()});
        }
        for (const QJsonValue child : node.value(QStringLiteral("nodes")).toArray())
            Collect(child.toObject(), floating, windows);
        for (const QJsonValue child : node.value(QStringLiteral("floating_nodes")).toArray())
            Collect(child.toObject(), true, windows);
    }

    // On X: the window manager's managed windows in their stacking order, read from the server.
    QList<TWindow> XWindows() const
    {
        QList<TWindow> windows;
        xcb_connection_t* connection = xcb_connect(qPrintable(FEnvironment.value(QStringLiteral("DISPLAY"))), nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return windows;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const auto atom = [connection](const char* name) { return InternAtom(connection, name); };
        const QByteArray stacking = XProperty(connection, root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        const QByteArray active = XProperty(connection, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        const xcb_window_t focused = active.size() == 4 ? *reinterpret_cast<const xcb_window_t*>(active.constData()) : XCB_NONE;
        bool aboveMain = false;
        QHash<xcb_window_t, xcb_window_t> transientFor;
        for (qsizetype at = 0; at + 4 <= stacking.size(); at += 4) {
            const xcb_window_t window = *reinterpret_cast<const xcb_window_t*>(stacking.constData() + at);
            if (const QByteArray parent = XProperty(connection, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW); parent.size() == 4)
                transientFor[window] = *reinterpret_cast<const xcb_window_t*>(parent.constData());
            TWindow found;
            found.Name = QString::fromUtf8(XProperty(connection, window, atom("_NET_WM_NAME"), atom("UTF8_STRING")));
            found.Shell = QStringLiteral("x11");
            found.Rect = XRectOnScreen(connection, window, root);
            found.Above = aboveMain;
            found.Focused = window == focused;
            aboveMain = aboveMain || found.Name == QLatin1String("QuorvelERP");
            if (transientFor.contains(window))
                found.TransientFor = QString::fromUtf8(XProperty(connection, transientFor[window], atom("_NET_WM_NAME"), atom("UTF8_STRING")));
            windows.append(found);
        }
        xcb_disconnect(connection);
        return windows;
    }

    QImage XScreenshot() const
    {
        xcb_connection_t* connection = xcb_connect(qPrintable(FEnvironment.value(QStringLiteral("DISPLAY"))), nullptr);
        const QImage image = xcb_connection_has_error(connection)
                                 ? QImage()
                                 : XScreenImage(connection, xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root);
        xcb_disconnect(connection);
        return image;
    }

    bool Fail(const QString& error)
    {
        Error = error;
        return false;
    }

    TKind FKind;
    bool FAccessibility;
    QTemporaryDir FFolder;
    QProcess FSession;
    QProcess FInput;
    QProcessEnvironment FEnvironment;
};
