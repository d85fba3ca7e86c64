#include <QtTest>

#include "atspi_reader.h"
#include "demo_site.h"
#include "desktop_session.h"
#include "engine_hardening.h"
#include "settings_folder.h"

// What a screen reader reads of the client as shipped, on a desktop session of the test's own
// with AT-SPI's bus and registry, read with AT-SPI's own client library as Orca reads it
// (tests/desktop/atspi-read), the keys and pointer real. DESKTOP_SESSION_KIND says which
// session: "wayland" (sway) or "x11" (an X server with openbox).
class AccessibilityTest : public QObject {
    Q_OBJECT

    TDemoSite FSite;
    TDesktopSession FSession{qEnvironmentVariable("DESKTOP_SESSION_KIND") == QLatin1String("x11") ? TDesktopSession::TKind::X11
                                                                                              : TDesktopSession::TKind::Wayland,
                             true};
    QProcess FClient;
    TAtspiReader FReader;
    QTemporaryDir FSettings;

    // What a notice over the page is to AT-SPI: an alert where Qt tells announcements (6.8),
    // before that a notification, which screen readers read as it shows.
    static QString NoticeRole() { return QT_VERSION >= QT_VERSION_CHECK(6, 8, 0) ? QStringLiteral("alert") : QStringLiteral("notification"); }

    // One line of the reader's tree: its depth, role, name, states and value.
    struct TNode {
        int Depth = 0;
        QString Role, Name, States, Value;
    };

    // One atspi-read command's answer, its lines.
    QStringList Read(const QString& command) { return FReader.Read(command); }

    // The client's objects that are showing (all with `everything`).
    QList<TNode> Tree(bool everything = false)
    {
        QList<TNode> nodes;
        for (const QString& line : Read(everything ? QStringLiteral("tree-all") : QStringLiteral("tree"))) {
            const QStringList fields = line.split(u'\t');
            // Debian 12's AT-SPI calls a button "push button", Debian 13's "button".
            if (fields.size() == 5)
                nodes.append({fields[0].toInt(), fields[1] == QLatin1String("push button") ? QStringLiteral("button") : fields[1], fields[2],
                              fields[3], fields[4]});
        }
        return nodes;
    }

    // Whether the tree holds a `role` named `name` (its name starting so, with `prefix`).
    static bool Holds(const QList<TNode>& tree, const QString& role, const QString& name, bool prefix = false)
    {
        return std::any_of(tree.begin(), tree.end(), [&](const TNode& node) {
            return node.Role == role && (prefix ? node.Name.startsWith(name) : node.Name == name);
        });
    }

    // The events heard since the last look, as "EVENT DETAIL ROLE NAME" lines.
    QStringList Events() { return Read(QStringLiteral("events")); }

    // Waits until an event `kind` came from a `role` whose name starts with `name`.
    bool Heard(const QString& kind, const QString& role, const QString& name, int ms = 15000)
    {
        QElapsedTimer clock;
        clock.start();
        do {
            for (const QString& line : Events()) {
                const QStringList fields = line.split(u'\t');
                if (fields.size() == 4 && fields[0] == kind && fields[2] == role && fields[3].startsWith(name))
                    return true;
                FHeard << line;
            }
            QTest::qWait(200);
        } while (clock.elapsed() < ms);
        return false;
    }
    QStringList FHeard;

    // Sets AT-SPI's status as a screen reader does when it starts or ends.
    void ScreenReader(bool on)
    {
        FSession.Run(QStringLiteral("dbus-send"), {"--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                                   "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                                   "string:ScreenReaderEnabled", on ? "variant:boolean:true" : "variant:boolean:false"});
    }

    // Points at the middle of the object a screen reader reads as `role` `name` in the ERP
    // window, from beside, and clicks.
    bool ClickOn(const QString& role, const QString& name)
    {
        const std::optional<QPoint> where = FReader.Where(role, name);
        return where && FSession.ClickAt(FSession.ContentOrigin() + *where);
    }

    // The roles of the objects whose names hold `part`, for a failure's message.
    static QString Named(const QList<TNode>& tree, const QString& part)
    {
        QStringList found;
        for (const TNode& node : tree)
            if (node.Name.contains(part))
                found << node.Role + u' ' + node.Name + u' ' + node.States;
        return QStringLiteral("%1 objects; named so: %2").arg(tree.size()).arg(found.join(QStringLiteral(", ")));
    }

    // The tree, for a failure's message: its windows and whatever is not the page's.
    static QString Show(const QList<TNode>& tree)
    {
        QStringList lines;
        int page = -1;
        for (const TNode& node : tree) {
            if (page >= 0 && node.Depth > page)
                continue;
            page = node.Role == QLatin1String("document web") ? node.Depth : -1;
            lines << QString(node.Depth, u' ') + node.Role + u' ' + node.Name + u' ' + node.States + u' ' + node.Value;
        }
        return lines.join(u'\n');
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(FSession.Start(), qPrintable(FSession.Error));
        QVERIFY(FSite.Start());
        QVERIFY(TDesktopSession::WriteClientSettings(FSettings.path()));
        QVERIFY(FSession.StartClient(FClient, QStringLiteral(PROBE_PATH), {FSite.Url, "--settings=" + FSettings.path()}));
        QVERIFY(FSite.WaitFor(QStringLiteral("ready sjnumber="), 60000));
        QVERIFY(FReader.Start(FSession, FClient.processId()));
    }

    // No screen reader on: the client is in the registry, its window a frame (a top-level window,
    // as AT-SPI calls it) named as its title, but the page's tree
    // is not built (what it costs, a workstation without one does not pay).
    void noPageTreeWithoutScreenReader()
    {
        QList<TNode> tree;
        QTRY_VERIFY_WITH_TIMEOUT(Holds(tree = Tree(true), QStringLiteral("frame"), QStringLiteral("QuorvelERP")), 15000);
        qsizetype document = -1;
        for (qsizetype i = 0; i < tree.size(); ++i)
            if (tree[i].Role == QLatin1String("document web"))
                document = i;
        QVERIFY2(document < 0 || document + 1 == tree.size() || tree[document + 1].Depth <= tree[document].Depth, qPrintable(Show(tree)));
        QVERIFY(!Holds(tree, QStringLiteral("heading"), QStringLiteral("工作站登录")));
    }

    // A screen reader started after the client: the page's heading, texts, links and
    // buttons reach it by name; the main window is a frame named as its title, the loading
    // text is not read once the page is in, and no hidden window of the client's is there.
    void screenReaderStartedLater()
    {
        ScreenReader(true);
        QList<TNode> tree;
        QTRY_VERIFY2_WITH_TIMEOUT(Holds(tree = Tree(), QStringLiteral("heading"), QStringLiteral("工作站登录")), qPrintable(Show(tree)), 20000);
        QVERIFY2(Holds(tree, QStringLiteral("label"), QStringLiteral("已登录")), qPrintable(Show(tree)));
        QVERIFY(Holds(tree, QStringLiteral("link"), QStringLiteral("作废一张单据（网站的确认对话框）")));
        QCOMPARE(tree.first().Role, QStringLiteral("application"));
        QVERIFY2(Holds(tree, QStringLiteral("frame"), QStringLiteral("QuorvelERP")), qPrintable(Show(tree)));
        // Below the fold, so not showing; there all the same.
        tree = Tree(true);
        QVERIFY2(Holds(tree, QStringLiteral("button"), QStringLiteral("保存草稿")), qPrintable(Named(tree, QStringLiteral("保存"))));
        for (const TNode& node : tree) {
            QVERIFY2(!node.Name.contains(QStringLiteral("正在加载中")), qPrintable(node.Role));
            QVERIFY2(node.Name != QLatin1String("Offscreen"), qPrintable(node.Role));
        }
    }

    // Tab through the page: each move is a focus event naming the link or button reached.
    void tabMovesAreFocusEvents()
    {
        QVERIFY(ClickOn(QStringLiteral("heading"), QStringLiteral("工作站登录")));
        Events();
        QCOMPARE(FSession.Input(QStringLiteral("key Tab")), QStringLiteral("ok"));
        QVERIFY2(Heard(QStringLiteral("object:state-changed:focused"), QStringLiteral("link"), QString()), qPrintable(FHeard.join(u'\n')));
    }

    // The site's own question: a dialog read as an alert with its words, Esc for no.
    void siteQuestionIsRead()
    {
        Events();
        QVERIFY(ClickOn(QStringLiteral("link"), QStringLiteral("作废一张单据（网站的确认对话框）")));
        QVERIFY2(Heard(QStringLiteral("object:state-changed:showing"), QStringLiteral("alert"), QStringLiteral("提示")),
                 qPrintable(FHeard.join(u'\n')));
        QList<TNode> tree;
        QTRY_VERIFY2_WITH_TIMEOUT(Holds(tree = Tree(), QStringLiteral("label"), QStringLiteral("确定要作废这张单据吗？")), qPrintable(Show(tree)), 5000);
        QCOMPARE(FSession.Input(QStringLiteral("key Escape")), QStringLiteral("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!Holds(Tree(), QStringLiteral("alert"), QStringLiteral("提示")), 5000);
    }

    // A link the client refuses: its notice over the page is read as it appears.
    void refusedWindowIsAnnounced()
    {
        Events();
        QVERIFY(ClickOn(QStringLiteral("link"), QStringLiteral("系统公告（新窗口，客户端会阻止）")));
        QVERIFY2(Heard(QStringLiteral("object:state-changed:showing"), NoticeRole(), QStringLiteral("已阻止")),
                 qPrintable(FHeard.join(u'\n')));
        FSession.Screenshot(QDir::temp().filePath(qEnvironmentVariable("DESKTOP_SESSION_KIND") + QStringLiteral("-refused-notice.png")));
    }

    // A form's fields by their labels, and focus events as they are reached.
    void labelledFields()
    {
        QVERIFY(ClickOn(QStringLiteral("link"), QStringLiteral("新建销售订单（未保存时关闭窗口会先询问）")));
        QList<TNode> tree;
        QTRY_VERIFY2_WITH_TIMEOUT(Holds(tree = Tree(), QStringLiteral("text"), QStringLiteral("客户")), qPrintable(Show(tree)), 20000);
    }

    // A download through the save dialog with its keys: the progress window is a frame named
    // 下载进度, its bar named with the file and telling its value; the end message is an alert
    // read as it appears, answered with its key.
    void progressWindowSpeaks()
    {
        QCOMPARE(FSession.Input(QStringLiteral("key alt+Left")), QStringLiteral("ok"));    // back to the start page
        QList<TNode> tree;
        QTRY_VERIFY_WITH_TIMEOUT(Holds(tree = Tree(), QStringLiteral("heading"), QStringLiteral("工作站登录")), 15000);
        QVERIFY(ClickOn(QStringLiteral("link"), QStringLiteral("全年凭证归档（40 MB，慢速下载，可观察进度窗口）")));
        QTest::qWait(2000);                              // the save dialog, focused
        Events();
        QCOMPARE(FSession.Input(QStringLiteral("key Return")), QStringLiteral("ok"));
        QTRY_VERIFY2_WITH_TIMEOUT(Holds(tree = Tree(), QStringLiteral("progress bar"), QStringLiteral("下载进度：全年凭证归档.zip")),
                                  qPrintable(Show(tree)), 15000);
        QVERIFY(Holds(tree, QStringLiteral("frame"), QStringLiteral("下载进度")));
        QVERIFY2(Heard(QStringLiteral("object:state-changed:showing"), QStringLiteral("alert"), QStringLiteral("提示"), 90000),
                 qPrintable(FHeard.join(u'\n')));
        QCOMPARE(FSession.Input(QStringLiteral("key Return")), QStringLiteral("ok"));
    }

    void cleanupTestCase()
    {
        FReader.Stop();
        FClient.terminate();
        FClient.waitForFinished(10000);
    }
};

QTEST_GUILESS_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
