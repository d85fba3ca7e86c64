#include <QtTest>
#include <csignal>

#include "demo_site.h"
#include "engine_hardening.h"
#include "settings_folder.h"
#include "desktop_session.h"

// The client as shipped on a desktop session as a new workstation has it, run as the session's
// user, with fcitx5's pinyin through the client's Qt module and no QT_QPA_PLATFORM; keys and the
// pointer from devices of the test's own. DESKTOP_SESSION_KIND says which session: "wayland"
// (sway, headless, with XWayland beside it) or "x11" (an X server with a window manager, openbox).
class DesktopSessionTest : public QObject {
    Q_OBJECT

    TDemoSite FSite;
    TDesktopSession FSession{qEnvironmentVariable("DESKTOP_SESSION_KIND") == QLatin1String("x11") ? TDesktopSession::TKind::X11
                                                                                              : TDesktopSession::TKind::Wayland};
    QProcess FClient;
    QTemporaryDir FSettings;

    // The client's command line: the demo site, and the settings in `folder` (the test's own
    // workstation settings when none is named).
    QStringList ClientArguments(const QStringList& more = {}, const QString& folder = {})
    {
        return QStringList{FSite.Url, "--settings=" + (folder.isEmpty() ? FSettings.path() : folder)} + more;
    }

    // How often the demo site has been signed in to so far.
    qsizetype SignIns() { return FSite.ReadLog().count(QStringLiteral("sign-in mac=")); }

    // Points at X, Y of the page in the ERP window (an element where the demo site's layout has
    // it on a 1600x1000 screen) from beside, as a hand does, and clicks.
    bool Click(int pageX, int pageY) { return FSession.ClickAt(FSession.ContentOrigin() + QPoint(pageX, pageY)); }

    TDesktopSession::TWindow WindowNamed(const QString& name) { return FSession.WindowNamed(name); }

    // Whether `window` belongs to the ERP window: kept above it and, on X, naming in its
    // WM_TRANSIENT_FOR the ERP window or a window that belongs to it (the idle notice over the
    // site's question is the question's). The window manager's stacking alone cannot tell: a
    // stay-on-top window is above it too.
    bool BelongsToErpWindow(const TDesktopSession::TWindow& window)
    {
        if (!window.Above)
            return false;
        if (FSession.Kind() != TDesktopSession::TKind::X11)
            return true;
        QString owner = window.TransientFor;
        for (int step = 0; step < 3 && !owner.isEmpty() && owner != QLatin1String("QuorvelERP"); ++step)
            owner = WindowNamed(owner).TransientFor;
        return owner == QLatin1String("QuorvelERP");
    }

    // Whether `window` (by its name) belongs to the ERP window and has the keyboard's focus
    // within 5 s, as read last into `window`: a window manager may list a window a moment before
    // it gives it the focus.
    bool FocusedAboveErpWindow(TDesktopSession::TWindow& window)
    {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            window = WindowNamed(window.Name);
            if ((BelongsToErpWindow(window) && window.Focused) || clock.elapsed() > 5000)
                return BelongsToErpWindow(window) && window.Focused;
            QTest::qWait(50);
        }
    }

    // Waits up to 30 s for the ERP window to show the page: the page's script says it has loaded
    // before the view has painted it, and a click on a view not painted yet is lost, as no user's
    // is. Painted: the top left of its content has the many colours of text, not one background.
    bool PageShown()
    {
        const QString path = ShotPath(QStringLiteral("start"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            const QImage shot = FSession.Screenshot(path) ? QImage(path) : QImage();
            const QImage corner = shot.copy(QRect(FSession.ContentOrigin(), QSize(600, 400)));
            QSet<QRgb> colours;
            for (int y = 0; y < corner.height() && colours.size() <= 10; y += 2)
                for (int x = 0; x < corner.width(); x += 2)
                    colours.insert(corner.pixel(x, y));
            if (colours.size() > 10)
                return true;
            QTest::qWait(200);
        }
        return false;
    }

    // The session's windows as a line, for a failure's message: each one's name, * where it has
    // the focus, ^ where it is kept above the ERP window, and on X the window it belongs to.
    QString Described()
    {
        QStringList windows;
        for (const TDesktopSession::TWindow& window : FSession.Windows())
            windows << window.Name + (window.Focused ? "*" : "") + (window.Above ? "^" : "") +
                           (window.TransientFor.isEmpty() ? QString() : " -> " + window.TransientFor);
        return QStringLiteral("windows: [%1]; the site's log ends: %2").arg(windows.join(QStringLiteral(", ")), FSite.ReadLog().right(300));
    }

    // Whether a window of the client's opens over the ERP window within 15 s (the session then has
    // `count` windows) and gets the keyboard's focus; the window, as read last, into `opened`.
    bool OpensAboveErpWindow(int count, TDesktopSession::TWindow* opened = nullptr)
    {
        QElapsedTimer clock;
        clock.start();
        QList<TDesktopSession::TWindow> windows;
        while ((windows = FSession.Windows()).size() != count && clock.elapsed() < 15000)
            QTest::qWait(50);
        TDesktopSession::TWindow window = windows.value(count - 1);
        const bool above = windows.size() == count && FocusedAboveErpWindow(window);
        if (opened)
            *opened = window;
        return above;
    }

    // Where a screenshot of the session goes: /tmp/KIND-NAME.png.
    QString ShotPath(const QString& name) const
    {
        const QString kind = FSession.Kind() == TDesktopSession::TKind::X11 ? QStringLiteral("x11") : QStringLiteral("wayland");
        return QDir::temp().filePath(QStringLiteral("%1-%2.png").arg(kind, name));
    }

    // The codes the site looked up since its log was `from` long.
    QStringList LookupsSince(qsizetype from)
    {
        QStringList codes;
        for (const QString& line : FSite.ReadLog().mid(from).split(u'\n'))
            if (line.startsWith(QStringLiteral("scan-lookup code=")))
                codes << line.section(u'=', 1);
        return codes;
    }

    // Gives desktop-input `steps` (keys typed, "sleep"s between), keys stamped as `stamp` says,
    // and checks the site looked up `expected` alone. Typed again when the keys' pace may have
    // been lost on the way: desktop-input was held up in them, or their keys had no time and the
    // client was held up while they came (a person's keys then come at once, as a scanner's do,
    // and nothing can tell them apart); a fault gives something else every time.
    void TypedAs(const QStringList& steps, const QString& expected, const QString& stamp)
    {
        if (QTest::currentTestFailed())
            return;
        for (int attempt = 0; attempt < 8; ++attempt) {
            const qsizetype from = FSite.ReadLog().size();
            QString late;
            for (const QString& step : steps) {
                const QString answer = FSession.Input(step);
                QVERIFY2(answer.startsWith(QStringLiteral("ok")), qPrintable(step + ": " + answer));
                if (answer != QLatin1String("ok"))
                    late = answer;
            }
            // A scan waits up to 10 s for the input method's answers (the scanner module's kMostWait).
            QElapsedTimer waited;
            waited.start();
            while (LookupsSince(from).isEmpty() && waited.elapsed() < 15000)
                QTest::qWait(50);
            QTest::qWait(300);
            if (LookupsSince(from) == QStringList{expected})
                return;
            if (late.isEmpty() && stamp != QLatin1String("zero"))
                QCOMPARE(LookupsSince(from), QStringList{expected});
            qInfo("%s arrived as [%s] (%s, desktop-input: %s): typed again", qPrintable(expected),
                  qPrintable(LookupsSince(from).join(u'|')), qPrintable(stamp), qPrintable(late.isEmpty() ? QStringLiteral("ok") : late));
            for (const char* key : {"key Escape", "key ctrl+a", "key BackSpace"})
                FSession.Input(QString::fromLatin1(key));
            QTest::qWait(1000);                          // a moment for what held the machine up
        }
        QFAIL(qPrintable(stamp + ": " + expected + " never arrived whole"));
    }

private Q_SLOTS:
    // What the screen showed when a case failed: /tmp/KIND-failed-FUNCTION.png.
    void cleanup()
    {
        if (QTest::currentTestFailed())
            FSession.Screenshot(ShotPath(QStringLiteral("failed-%1").arg(QString::fromLatin1(QTest::currentTestFunction()))));
    }

    void initTestCase()
    {
        QVERIFY2(FSession.Start(), qPrintable(FSession.Error));
        QVERIFY(FSite.Start());
        QVERIFY(TDesktopSession::WriteClientSettings(FSettings.path()));
        QProcessEnvironment environment = FSession.Environment();
        environment.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("fcitx"));  // as im-config sets it
        QVERIFY(FSession.StartClient(FClient, QStringLiteral(PROBE_PATH), ClientArguments(), environment));
        // The start page's own script says when it has loaded; input before the view's first
        // paint would be lost.
        QVERIFY(FSite.WaitFor(QStringLiteral("ready sjnumber="), 60000));
        QVERIFY2(PageShown(), qPrintable(Described()));
    }

    // The session's own platform (Qt's Wayland platform, or X), the screen filled, the keyboard's
    // focus.
    void startsInTheSession()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!FSession.Windows().isEmpty(), 20000);
        const TDesktopSession::TWindow window = FSession.Windows().first();
        QCOMPARE(window.Name, QStringLiteral("QuorvelERP"));
        QCOMPARE(window.Shell, FSession.NativeShell());
        QTRY_VERIFY_WITH_TIMEOUT(WindowNamed(window.Name).Focused, 5000);
        QVERIFY2(window.Rect.width() >= 1590 && window.Rect.height() >= 950, qPrintable(QStringLiteral("%1x%2").arg(window.Rect.width()).arg(window.Rect.height())));
    }

    // A document link saved through the save dialog and its end message, both answered with
    // their keys; then, after a user's pause, the same link clicked again where the pointer
    // stayed opens its save dialog again (the dialogs had covered the page), cancelled with Escape.
    void documentThroughDialogs()
    {
        QVERIFY(Click(171, 329));                        // 11月销售报表（Excel）
        QVERIFY2(OpensAboveErpWindow(2), qPrintable(Described()));
        QCOMPARE(FSession.Input(QStringLiteral("key Return")), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(WindowNamed(QStringLiteral("提示")).Focused, 15000);
        QCOMPARE(FSession.Input(QStringLiteral("key Return")), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(FSession.Windows().size() == 1, 5000);
        QVERIFY(FSite.ReadLog().contains(QStringLiteral("download /files/sales-report.xlsx")));
        QCOMPARE(FSession.Input(QStringLiteral("sleep 300")), QStringLiteral("ok"));
        QCOMPARE(FSession.Input(QStringLiteral("click")), QStringLiteral("ok"));
        QVERIFY2(OpensAboveErpWindow(2), qPrintable(Described()));
        QCOMPARE(FSession.Input(QStringLiteral("key Escape")), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(FSession.Windows().size() == 1, 5000);
    }

    // A slow download from the start page: the save dialog, then the progress window are kept
    // above the ERP window (transient children, which the compositor or window manager keeps
    // above their parent; on X they name it in WM_TRANSIENT_FOR) and stay there while the user
    // clicks into the page; the end message likewise, closed with its key.
    void downloadWindowsStayAbove()
    {
        QVERIFY(Click(280, 456));                        // 全年凭证归档（40 MB，慢速下载）
        QVERIFY2(OpensAboveErpWindow(2), qPrintable(Described()));
        QCOMPARE(FSession.Input(QStringLiteral("key Return")), QStringLiteral("ok"));   // the name it offers
        QTRY_VERIFY_WITH_TIMEOUT(BelongsToErpWindow(WindowNamed(QStringLiteral("下载进度"))), 15000);
        QVERIFY(Click(798, 875));                        // the user works on in the page
        QTRY_VERIFY_WITH_TIMEOUT(WindowNamed(QStringLiteral("QuorvelERP")).Focused, 5000);
        QVERIFY(!WindowNamed(QStringLiteral("QuorvelERP")).Above);
        QVERIFY(BelongsToErpWindow(WindowNamed(QStringLiteral("下载进度"))));
        FSession.Screenshot(ShotPath(QStringLiteral("progress")));
        QTRY_VERIFY_WITH_TIMEOUT(BelongsToErpWindow(WindowNamed(QStringLiteral("提示"))), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(WindowNamed(QStringLiteral("提示")).Focused, 5000);
        FSession.Screenshot(ShotPath(QStringLiteral("end")));
        QCOMPARE(FSession.Input(QStringLiteral("key Return")), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(FSession.Windows().size() == 1, 5000);
        QVERIFY(FSite.ReadLog().contains(QStringLiteral("download /large/archive.zip")));
    }

    // With pinyin on, a person's nihao and space give 你好; a scanner's three codes at 6 ms a
    // key, each with Return, arrive whole, in order (each typed again where its pace was lost on
    // the way: the machine, not the client).
    void scannerWithPinyin()
    {
        // The scan page from the start page, its field clicked, as a person does; then pinyin on
        // with the key a person uses (the field's input context may still be coming).
        QVERIFY(Click(228, 839));                        // 收货扫码
        QTest::qWait(1500);
        QVERIFY(Click(228, 191));
        QElapsedTimer clock;
        clock.start();
        while (FSession.Run(QStringLiteral("fcitx5-remote"), {}) != QStringLiteral("2") && clock.elapsed() < 15000) {
            FSession.Input(QStringLiteral("key ctrl+space"));
            QTest::qWait(500);
        }
        QCOMPARE(FSession.Run(QStringLiteral("fcitx5-remote"), {}), QStringLiteral("2"));

        // On Wayland once more from a keyboard that stamps every key 0, as wtype does: the keys'
        // arrival then tells the bursts.
        const QStringList stamps = FSession.Kind() == TDesktopSession::TKind::Wayland ? QStringList{"clock", "zero"} : QStringList{"clock"};
        for (const QString& stamp : stamps) {
            QCOMPARE(FSession.Input("stamp " + stamp), QStringLiteral("ok"));
            // A person's nihao and space at a person's pace, then a scanner's codes at 6 ms a key.
            TypedAs({QStringLiteral("type 150 nihao"), QStringLiteral("sleep 300"), QStringLiteral("key space"), QStringLiteral("sleep 300"),
                     QStringLiteral("key Return")},
                    QStringLiteral("你好"), stamp);
            for (const QString& code : {QStringLiteral("WH01-ab12"), QStringLiteral("6901234567892"), QStringLiteral("SO-2026/0815.A")})
                TypedAs({QStringLiteral("type 6 ") + code, QStringLiteral("key Return")}, code, stamp);
        }
        QCOMPARE(FSession.Input(QStringLiteral("stamp clock")), QStringLiteral("ok"));
    }

    // The page's own question and the idle reset's notice: the site's confirm dialog is kept
    // above the ERP window with the keyboard's focus; when the workstation has been idle, the
    // notice shows above them both; the pointer moved onto it takes it away and the dialog keeps
    // the keyboard: the question is answered with its key, the session goes on. (A client of its
    // own, idle after 30 s.)
    void pageQuestionAndIdleNotice()
    {
        FClient.terminate();
        QVERIFY(FClient.waitForFinished(15000));
        QTemporaryDir settings;
        QVERIFY(TDesktopSession::WriteClientSettings(settings.path(), "IdleReset=30s\n"));
        const qsizetype before = SignIns(), from = FSite.ReadLog().size();
        QVERIFY(FSession.StartClient(FClient, QStringLiteral(PROBE_PATH), ClientArguments({}, settings.path()), FClient.processEnvironment()));
        QTRY_VERIFY_WITH_TIMEOUT(FSite.ReadLog().mid(from).contains(QStringLiteral("ready sjnumber=")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(WindowNamed(QStringLiteral("QuorvelERP")).Focused, 15000);
        QVERIFY2(PageShown(), qPrintable(Described()));

        QVERIFY(Click(200, 647));                        // 作废一张单据（网站的确认对话框）
        TDesktopSession::TWindow question;
        QVERIFY2(OpensAboveErpWindow(2, &question), qPrintable(Described()));

        QTRY_VERIFY_WITH_TIMEOUT(FSession.Windows().size() == 3, 45000);
        TDesktopSession::TWindow notice;
        for (const TDesktopSession::TWindow& window : FSession.Windows())
            if (window.Name != QLatin1String("QuorvelERP") && window.Name != question.Name)
                notice = window;
        QVERIFY2(BelongsToErpWindow(notice), qPrintable(notice.TransientFor));
        FSession.Screenshot(ShotPath(QStringLiteral("idle-notice")));
        // The user reaches for 继续使用: the pointer's move onto the notice is input, and the
        // notice goes (a move over the page counts for nothing while the dialog blocks it).
        for (const int x : {notice.Rect.right() - 70, notice.Rect.right() - 60})
            QCOMPARE(FSession.Input(QStringLiteral("move %1 %2").arg(x).arg(notice.Rect.center().y())), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(FSession.Windows().size() == 2, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(WindowNamed(question.Name).Focused, 5000);
        QCOMPARE(FSession.Input(QStringLiteral("key Return")), QStringLiteral("ok"));
        QVERIFY(FSite.WaitFor(QStringLiteral("void-order\n"), 5000));
        QTRY_VERIFY_WITH_TIMEOUT(FSession.Windows().size() == 1, 5000);
        QCOMPARE(SignIns(), before + 1);
    }

    // The Wayland kiosk session: the client in cage (headless, as the session's user, as its
    // session entry runs it) signs in, and after a crash it is started again and signs in anew.
    void kioskUnderCage()
    {
        if (FSession.Kind() != TDesktopSession::TKind::Wayland)
            QSKIP("cage is the Wayland kiosk's compositor; the X kiosk has a test of its own");
        QTemporaryDir runtime;
        QVERIFY(TDesktopSession::GiveToSessionUser(runtime.path()));
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = TDesktopSession::CompositorEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        environment.insert("HOME", runtime.path());
        const qsizetype before = SignIns();
        QProcess cage;
        cage.setProcessEnvironment(environment);
        cage.setProcessChannelMode(QProcess::ForwardedChannels);
        TDesktopSession::Launch(cage, QStringLiteral("cage"), QStringList{"-d", "--", SessionUser::Program(QStringLiteral(PROBE_PATH))} + ClientArguments({"--kiosk"}));
        QTRY_COMPARE_WITH_TIMEOUT(SignIns(), before + 1, 60000);
        // cage runs the kiosk, the kiosk runs the client.
        const QString kiosk = Run(QStringLiteral("pgrep"), {"-P", QString::number(cage.processId())});
        const QString client = Run(QStringLiteral("pgrep"), {"-P", kiosk, "-f", SessionUser::Program(QStringLiteral(PROBE_PATH))});
        QVERIFY2(client.toInt() > 0, qPrintable(kiosk + " / " + client));
        ::kill(client.toInt(), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(SignIns(), before + 2, 60000);
        // Logging out ends the kiosk, which closes the client; cage ends with its program.
        QCOMPARE(cage.state(), QProcess::Running);
        ::kill(kiosk.toInt(), SIGTERM);
        QVERIFY(cage.waitForFinished(30000));
    }

    void cleanupTestCase()
    {
        FClient.terminate();
        FClient.waitForFinished(10000);
    }
};

QTEST_GUILESS_MAIN(DesktopSessionTest)
#include "desktop_session_test.moc"
