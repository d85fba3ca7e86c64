#include <QDir>
#include <QtTest>

#include "bare_x_server.h"
#include "demo_site.h"
#include "engine_hardening.h"
#include "settings_folder.h"

// A terminal's screen: the client as shipped on a bare X server of the test's own (no window
// manager), run as the session's user, plainly and as the terminal's session (--kiosk).
class ScreenFillTest : public QObject {
    Q_OBJECT

    TDemoSite FSite;
    QTemporaryDir FSettings;

    // The client on `server`, with `more` arguments; it runs until `client` goes.
    void StartClient(TBareXServer& server, QProcess& client, const QStringList& more = {})
    {
        client.setProcessEnvironment(server.Environment());
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        SessionUser::Launch(client, QStringLiteral(PROBE_PATH), QStringList{FSite.Url, "--settings=" + FSettings.path()} + more);
    }

    static void Stop(QProcess& client)
    {
        client.terminate();
        if (!client.waitForFinished(15000))
            client.kill();
    }

    static QString Text(const QRect& rect)
    {
        return QStringLiteral("%1x%2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
    }

    static bool IsHeaderBlue(QRgb pixel) { return qBlue(pixel) > qRed(pixel) + 40; }

    // Whether `window` is maximised as the window manager has it (_NET_WM_STATE).
    static bool Maximised(TBareXServer& server, xcb_window_t window)
    {
        const QByteArray state = server.Property(window, "_NET_WM_STATE", "ATOM");
        QList<xcb_atom_t> atoms;
        for (qsizetype at = 0; at + 4 <= state.size(); at += 4)
            atoms << *reinterpret_cast<const xcb_atom_t*>(state.constData() + at);
        return atoms.contains(server.Atom("_NET_WM_STATE_MAXIMIZED_VERT")) && atoms.contains(server.Atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(FSite.Start());
        QVERIFY(SessionUser::Give(FSettings.path()));
        // Where no user namespace can be made (the other release's root is a chroot), the pages
        // run without their sandbox, as an administrator's Sandbox=off does.
        QVERIFY(WriteSettingsFolder(FSettings.path(), {{"client.conf", UserNamespaceProblem().isEmpty() ? "" : "Sandbox=off\n"}}));
    }

    // The window is the screen's size at 0,0 from its first frame, and follows the screen: a new
    // resolution, the monitor it is on taken out (it moves to the other), and back.
    void fillsTheScreen_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("started plainly") << QStringList();
        QTest::newRow("kiosk session") << QStringList{"--kiosk"};
    }
    void fillsTheScreen()
    {
        QFETCH(QStringList, arguments);
        TBareXServer server;
        QVERIFY2(server.Start(), qPrintable(server.Error));
        QProcess client;
        StartClient(server, client, arguments);
        xcb_window_t window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = server.WindowNamed(QStringLiteral("QuorvelERP"))) != 0, 60000);
        const QRect screen(0, 0, 1600, 1000);
        QCOMPARE(Text(server.MappedAt(window)), Text(screen));
        // The demo page drawn: its blue header across the top of the screen, from edge to edge.
        QImage image;
        QTRY_VERIFY_WITH_TIMEOUT(!(image = server.Screenshot()).isNull() && IsHeaderBlue(image.pixel(8, 20)) && IsHeaderBlue(image.pixel(1560, 20)), 60000);
        QCOMPARE(Text(server.Geometry(window)), Text(screen));
        const QString shot = QDir::temp().filePath(QStringLiteral("screen-fill-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
        QVERIFY(image.save(shot));
        qInfo("the screen: %s", qPrintable(shot));

        QVERIFY(server.SetMode(QStringLiteral("1280x800")));
        QTRY_COMPARE_WITH_TIMEOUT(Text(server.Geometry(window)), Text(QRect(0, 0, 1280, 800)), 10000);
        QVERIFY(server.SetMode(QStringLiteral("1600x1000")));
        QTRY_COMPARE_WITH_TIMEOUT(Text(server.Geometry(window)), Text(screen), 10000);
        // A second monitor: the window stays on its own; when its own is taken out, it fills the other.
        QVERIFY(server.PlugSecondMonitor(true));
        const QRect second = server.Monitor(QStringLiteral("DUMMY1"));
        QCOMPARE(Text(second), Text(QRect(1600, 0, 1024, 768)));
        QTest::qWait(500);
        QCOMPARE(Text(server.Geometry(window)), Text(screen));
        QVERIFY(server.Xrandr({"--output", "DUMMY0", "--off"}));
        QTRY_COMPARE_WITH_TIMEOUT(Text(server.Geometry(window)), Text(server.Monitor(QStringLiteral("DUMMY1"))), 10000);
        Stop(client);
    }

    // A window manager that starts later maximises the window, which is not fought over when the
    // screen changes; once it has gone, the window fills the screen again.
    void windowManagerTakesOver()
    {
        TBareXServer server;
        QVERIFY2(server.Start(), qPrintable(server.Error));
        QProcess client;
        StartClient(server, client);
        xcb_window_t window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = server.WindowNamed(QStringLiteral("QuorvelERP"))) != 0, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(Text(server.Geometry(window)), Text(QRect(0, 0, 1600, 1000)), 10000);

        QProcess openbox;
        openbox.setProcessEnvironment(server.Environment());
        SessionUser::Launch(openbox, QStringLiteral("openbox"), {});
        // Maximised in a frame: its title bar above the content, the rest of the screen below.
        QTRY_VERIFY_WITH_TIMEOUT(Maximised(server, window) && server.Geometry(window).top() > 0, 20000);
        QCOMPARE(server.Geometry(window).bottom(), 999);
        const int titleBar = server.Geometry(window).top();
        QVERIFY(server.SetMode(QStringLiteral("1280x800")));
        QTRY_COMPARE_WITH_TIMEOUT(Text(server.Geometry(window)), Text(QRect(0, titleBar, 1280, 800 - titleBar)), 10000);
        // The client has had the change too (its screen's geometry, then the window manager's).
        QTest::qWait(500);
        QCOMPARE(Text(server.Geometry(window)), Text(QRect(0, titleBar, 1280, 800 - titleBar)));

        Stop(openbox);
        QTRY_COMPARE_WITH_TIMEOUT(Text(server.Geometry(window)), Text(QRect(0, 0, 1280, 800)), 10000);
        Stop(client);
    }
};

QTEST_GUILESS_MAIN(ScreenFillTest)
#include "screen_fill_test.moc"
