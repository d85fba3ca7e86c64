#pragma once

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <xcb/xcb.h>

#include "session_user.h"
#include "window_manager.h"

// A terminal's bare X server of the test's own: Xorg with its dummy video driver (a screen whose
// resolution can be changed, and monitors added, with xrandr, which Xvfb's cannot), no window
// manager, 1600x1000 at first; run as the session's user, as a display manager runs it for the
// terminal. The test watches the server's top-level windows from the first request on: where
// each one is, and where it was when it was first mapped. Links xcb.
class TBareXServer {
public:
    QString Error;

    bool Start()
    {
        if (!FFolder.isValid() || !SessionUser::Give(FFolder.path()))
            return Fail(QStringLiteral("no folder for the session's user"));
        QFile config(FFolder.filePath(QStringLiteral("xorg.conf")));
        if (!config.open(QIODevice::WriteOnly) || config.write(kConfig) != qint64(sizeof kConfig - 1))
            return Fail(QStringLiteral("cannot write the server's configuration"));
        config.close();
        const QString displays = FFolder.filePath(QStringLiteral("display"));
        SessionUser::Launch(FServer, QStringLiteral("sh"),
                                {"-c", QStringLiteral("exec /usr/lib/xorg/Xorg -noreset -nolisten tcp -config '%1' -logfile '%2' -displayfd 3 3> '%3'")
                                           .arg(config.fileName(), FFolder.filePath(QStringLiteral("xorg.log")), displays)});
        QElapsedTimer clock;
        clock.start();
        while (QFile(displays).size() == 0 && clock.elapsed() < 90000 && FServer.state() != QProcess::NotRunning)
            QTest::qWait(50);
        QFile display(displays);
        if (!display.open(QIODevice::ReadOnly) || display.size() == 0)
            return Fail(QStringLiteral("Xorg did not start: ") + QString::fromUtf8(FServer.readAll()));
        FDisplay = QStringLiteral(":") + QString::fromLatin1(display.readAll()).trimmed();
        FConnection = xcb_connect(qPrintable(FDisplay), nullptr);
        if (xcb_connection_has_error(FConnection))
            return Fail(QStringLiteral("cannot connect to ") + FDisplay);
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(FConnection);
        return true;
    }

    QString Display() const { return FDisplay; }

    // The environment of the session's programs: the test's own, on this server, with a home
    // and a runtime folder of the session's user.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "QT_IM_MODULE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("DISPLAY"), FDisplay);
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        environment.insert(QStringLiteral("HOME"), FFolder.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), FFolder.path());
        return environment;
    }

    // Runs xrandr on the server, as an administrator does; whether it did what it was asked.
    bool Xrandr(const QStringList& arguments)
    {
        QProcess xrandr;
        xrandr.setProcessEnvironment(Environment());
        xrandr.start(QStringLiteral("xrandr"), arguments);
        return xrandr.waitForFinished(10000) && xrandr.exitStatus() == QProcess::NormalExit && xrandr.exitCode() == 0;
    }
    // Sets the first monitor's resolution ("1280x800").
    bool SetMode(const QString& mode) { return Xrandr({"--output", "DUMMY0", "--mode", mode}); }
    // Plugs a second monitor in at the right of the first, or takes it out.
    bool PlugSecondMonitor(bool in)
    {
        if (!in)
            return Xrandr({"--output", "DUMMY1", "--off"});
        Xrandr({"--addmode", "DUMMY1", "1024x768"});     // refused once it is there
        return Xrandr({"--output", "DUMMY1", "--mode", "1024x768", "--right-of", "DUMMY0"});
    }

    // Where monitor `output` ("DUMMY1") shows on the screen, as xrandr tells; empty when it is off.
    QRect Monitor(const QString& output)
    {
        QProcess xrandr;
        xrandr.setProcessEnvironment(Environment());
        xrandr.start(QStringLiteral("xrandr"), {});
        xrandr.waitForFinished(10000);
        const QRegularExpression line(QStringLiteral("^%1 connected (primary )?(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)").arg(output),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(xrandr.readAllStandardOutput()));
        return match.hasMatch() ? QRect(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(2).toInt(), match.captured(3).toInt())
                                : QRect();
    }

    // The top-level window named `name` (_NET_WM_NAME), mapped; 0 when there is none.
    xcb_window_t WindowNamed(const QString& name)
    {
        Drain();
        for (auto at = FMappedAt.cbegin(); at != FMappedAt.cend(); ++at)
            if (IsMapped(at.key()) && Property(at.key(), "_NET_WM_NAME", "UTF8_STRING") == name.toUtf8())
                return at.key();
        return 0;
    }
    // Where `window` was on the screen when it was first mapped: what the user saw first.
    QRect MappedAt(xcb_window_t window)
    {
        Drain();
        return FMappedAt.value(window);
    }
    // Where `window`'s content is on the screen now (inside a window manager's frame, if any).
    QRect Geometry(xcb_window_t window)
    {
        Drain();
        return XRectOnScreen(FConnection, window, FRoot);
    }
    // A property of `window` as bytes, e.g. its _NET_WM_STATE (a list of atoms: see Atom).
    QByteArray Property(xcb_window_t window, const char* name, const char* type)
    {
        return XProperty(FConnection, window, Atom(name), Atom(type));
    }
    xcb_atom_t Atom(const char* name) { return InternAtom(FConnection, name); }

    QImage Screenshot() { return XScreenImage(FConnection, FRoot); }

    ~TBareXServer()
    {
        if (FConnection)
            xcb_disconnect(FConnection);
        FServer.terminate();
        if (!FServer.waitForFinished(5000))
            FServer.kill();
    }

private:
    static constexpr char kConfig[] = R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1600x1000" 132.25 1600 1696 1864 2128 1000 1003 1009 1038
  Modeline "1280x800" 83.50 1280 1352 1480 1680 800 803 809 831
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1600x1000" "1280x800"
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
EndSection
)";

    bool IsMapped(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(FConnection, xcb_get_window_attributes(FConnection, window), nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return mapped;
    }

    // Takes in what the server said of the root's children: where each was put, and where it
    // was when first mapped.
    void Drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
            switch (event->response_type & ~0x80) {
            case XCB_CREATE_NOTIFY: {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                FNow[created->window] = QRect(created->x, created->y, created->width, created->height);
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto* configured = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                FNow[configured->window] = QRect(configured->x, configured->y, configured->width, configured->height);
                break;
            }
            case XCB_MAP_NOTIFY: {
                const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (!FMappedAt.contains(mapped->window))
                    FMappedAt[mapped->window] = FNow.value(mapped->window);
                break;
            }
            }
            free(event);
        }
    }

    bool Fail(const QString& error)
    {
        Error = error;
        return false;
    }

    QTemporaryDir FFolder;
    QProcess FServer;
    QString FDisplay;
    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FRoot = 0;
    QHash<xcb_window_t, QRect> FNow;
    QHash<xcb_window_t, QRect> FMappedAt;
};
