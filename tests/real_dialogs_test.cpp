#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <xcb/xcb.h>

#include "find_bar.h"
#include "window_notice.h"
#include "prompts.h"
#include "window_fixture.h"

namespace {

// A document link in the middle of the window, where the save dialog will cover it; and two
// that a script opens in a window, as single-page sites do, one to a file server elsewhere.
const QByteArray kPage = R"(<html><body style="margin:0">
<a href="/files/report.xlsx" target="_blank"
   style="position:fixed;left:440px;top:280px;width:140px;height:60px;display:block;background:#ddd">报表</a>
<a id="scripted" href="/files/made-slowly.xlsx" onclick="window.open(this.href); return false"
   style="position:fixed;left:40px;top:40px;width:140px;height:60px;display:block;background:#ddd">慢速报表</a>
<a id="elsewhere" href="OTHER/files/plain.xlsx" onclick="window.open(this.href, '_blank', 'noreferrer,noopener'); return false"
   style="position:fixed;left:40px;top:140px;width:140px;height:60px;display:block;background:#ddd">附件</a>
<a id="empty" href="#" onclick="window.open(''); return false"
   style="position:fixed;left:40px;top:240px;width:140px;height:60px;display:block;background:#ddd">空白窗口</a>
</body></html>)";

void XDo(const QStringList& arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

// The X windows of this process that are mapped now, each as its widget's class, for the
// ones that are neither the main window nor what saving a document may show.
QStringList StrayWindows()
{
    static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    QStringList stray;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return {QStringLiteral("(no window tree)")};
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (!mapped)
            continue;
        QWidget* widget = QWidget::find(children[i]);
        if (!widget)
            continue;  // not this process's
        QWidget* top = widget->window();
        while (top->parentWidget() && qobject_cast<QFileDialog*>(top->parentWidget()->window()))
            top = top->parentWidget()->window();  // the save dialog's own pop-ups
        if (qobject_cast<TFrmBrowser*>(top) || qobject_cast<QFileDialog*>(top) || qobject_cast<TFrmDownLoad*>(top) ||
            qobject_cast<QMessageBox*>(top))
            continue;
        stray.append(QStringLiteral("%1 %2x%3").arg(QString::fromLatin1(top->metaObject()->className())).arg(top->width()).arg(top->height()));
    }
    free(tree);
    return stray;
}

} // namespace

// The real dialogs, answered with real input on a real X server, as a user meets them.
class RealDialogsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TWindowFixture> FFixture;
    std::unique_ptr<TTestServer> FServer;
    TDialogPrompts FPrompts;
    QTemporaryDir FFolder;
    int FDelayMs = 0;
    int FSaveDialogs = 0;
    int FEndMessages = 0;
    QString FSaveTo;                                     // the answer to the next save dialog; empty: Escape
    QStringList FStray;

    TFrmBrowser& Window() { return *FFixture->Window; }
    QPoint LinkOnScreen() { return Window().Chromium1->mapToGlobal(QPoint(510, 310)); }

    // Answers the client's dialogs as a person would, with keys: each save dialog with
    // Escape or a path, the end message with Enter. Also watches for stray windows.
    void Watch()
    {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this] {
            for (const QString& window : StrayWindows())
                if (!FStray.contains(window))
                    FStray.append(window);
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal->property("answered").toBool() || !modal->isVisible())
                return;
            modal->setProperty("answered", true);
            XDo({"windowfocus", "--sync", QString::number(modal->winId())});
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                ++FSaveDialogs;
                if (FSaveTo.isEmpty()) {
                    XDo({"key", "Escape"});
                } else {
                    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(FSaveTo);
                    XDo({"key", "Return"});
                }
            } else if (qobject_cast<QMessageBox*>(modal)) {
                ++FEndMessages;
                XDo({"key", "Return"});
            }
        });
        poll->start(30);
    }

private Q_SLOTS:
    // One window, as the product has one per process; CTest runs each test function in a
    // process of its own.
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X server: scripts/test provides one");
        FServer = std::make_unique<TTestServer>();
        FServer->Route("/files/report.xlsx", [this](QTcpSocket* s, const TRecordedRequest&) {
            QTimer::singleShot(FDelayMs, s, [s] {
                TTestServer::Respond(s, 200, "PK-report",
                                     {{"Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                                      {"Content-Disposition", "attachment; filename=report.xlsx"}});
            });
        });
        FServer->Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) {
            TTestServer::Respond(s, 302, {}, {{"Location", "/"}});
        });
        FServer->Page("/", QByteArray(kPage).replace("OTHER", FServer->Url().replace("127.0.0.1", "localhost").chopped(1).toUtf8()));
        // Made slowly and sent as a plain file server does, with no Content-Disposition.
        FServer->Route("/files/made-slowly.xlsx", [](QTcpSocket* s, const TRecordedRequest&) {
            QTimer::singleShot(1500, s, [s] {
                TTestServer::Respond(s, 200, "PK-slow", {{"Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}});
            });
        });
        FServer->Route("/files/plain.xlsx", [](QTcpSocket* s, const TRecordedRequest&) {
            TTestServer::Respond(s, 200, "PK-plain", {{"Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}});
        });
        FFixture = std::make_unique<TWindowFixture>();
        TBrowserSetup setup = FFixture->Setup(FServer->Url());
        setup.Prompts = &FPrompts;
        FFixture->Open(setup);
        QSignalSpy loaded(Window().Chromium1, &QWebEngineView::loadFinished);
        QVERIFY(loaded.wait(20000));
        Watch();
    }

    void init()
    {
        FSaveDialogs = FEndMessages = 0;
        FDelayMs = 0;
        FStray.clear();
        FServer->Requests.clear();
        const QPoint beside = Window().Chromium1->mapToGlobal(QPoint(20, 20));
        XDo({"mousemove", "--sync", QString::number(beside.x()), QString::number(beside.y())});
        XDo({"mousemove", "--sync", QString::number(LinkOnScreen().x()), QString::number(LinkOnScreen().y())});
        QTRY_VERIFY_WITH_TIMEOUT(Window().IsDocumentLink(), 5000);
    }

    void cleanupTestCase()
    {
        FFixture.reset();
        FServer.reset();
    }

    // A document saved, its end message closed with Enter: the keyboard is the page's again,
    // Ctrl+F opens its find bar without a click into the page first.
    void keyboardReturnsToThePageAfterTheEndMessage()
    {
        const QString path = FFolder.filePath(QStringLiteral("report.xlsx"));
        FSaveTo = path;
        XDo({"click", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(FEndMessages, 1, 10000);
        QCOMPARE(FSaveDialogs, 1);
        QCOMPARE(QFile(path).size(), qint64(9));
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(Window().Chromium1->focusProxy()->hasFocus(), 5000);
        XDo({"key", "ctrl+f"});
        QTRY_VERIFY_WITH_TIMEOUT(Window().Chromium1->FindBar() && Window().Chromium1->FindBar()->isVisible(), 5000);
        XDo({"key", "Escape"});
        QTRY_VERIFY(Window().Chromium1->FindBar()->isHidden());
    }

    // The dialog covered the link, and the engine was told the pointer left it; the user,
    // the pointer still on the link, clicks again: it counts as the first click did.
    void secondClickWithoutMovingCounts_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("dialog cancelled with Escape") << false;
        QTest::newRow("document saved, end message closed with Enter") << true;
    }

    void secondClickWithoutMovingCounts()
    {
        QFETCH(bool, save);
        FSaveTo = save ? FFolder.filePath(QStringLiteral("again.xlsx")) : QString();
        XDo({"click", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(FSaveDialogs, 1, 10000);
        if (save)
            QTRY_COMPARE_WITH_TIMEOUT(FEndMessages, 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 5000);
        // A user's pause; the engine has heard of the pointer again (it answers in its own
        // time); then the click, without a move.
        QTest::qWait(300);
        QTRY_VERIFY_WITH_TIMEOUT(Window().IsDocumentLink(), 5000);
        FSaveTo.clear();
        XDo({"click", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(FSaveDialogs, 2, 10000);
        QCOMPARE(FServer->CountOf("/files/report.xlsx"), 2);
    }

    // A site that takes its time to make a document: between the click and the end, no
    // window but the main one, the save dialog, the progress window and the end message.
    // A site that takes its time to make a document, or a window a script opens for a document
    // link, from the site or from another origin with the opener cut off: between the click and
    // the end, no window but the main one, the save dialog, the progress window and the end message.
    void noBlankWindowBeforeTheSaveDialog_data()
    {
        QTest::addColumn<QPoint>("link");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("target=_blank, made slowly") << QPoint(510, 310) << "/files/report.xlsx" << QByteArray("PK-report");
        QTest::newRow("window.open, made slowly, no Content-Disposition") << QPoint(110, 70) << "/files/made-slowly.xlsx"
                                                                           << QByteArray("PK-slow");
        QTest::newRow("window.open, noopener to another origin") << QPoint(110, 170) << "/files/plain.xlsx" << QByteArray("PK-plain");
    }

    void noBlankWindowBeforeTheSaveDialog()
    {
        QFETCH(QPoint, link);
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        FDelayMs = 1500;
        const QString saveTo = FFolder.filePath(QFileInfo(path).fileName());
        FSaveTo = saveTo;
        const QPoint at = Window().Chromium1->mapToGlobal(link);
        XDo({"mousemove", QString::number(at.x()), QString::number(at.y())});  // no --sync: it may be there already
        QTRY_VERIFY_WITH_TIMEOUT(Window().LastLinkUrl().endsWith(path), 5000);
        FStray.clear();
        XDo({"click", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(FEndMessages, 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 5000);
        QTest::qWait(300);
        QCOMPARE(FSaveDialogs, 1);
        QCOMPARE(FStray, QStringList());
        QFile saved(saveTo);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), content);
        QCOMPARE(FServer->CountOf(path.toLatin1()), 1);
    }

    // A window the page opens empty and leaves empty is taken in hidden: no window shows at any
    // poll while it is judged, and after 10 s it goes with the notice.
    void emptyWindowNeverShows()
    {
        const QPoint at = Window().Chromium1->mapToGlobal(QPoint(110, 270));
        XDo({"mousemove", QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(300);
        FStray.clear();
        XDo({"click", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(Window().Chromium1->WindowNotice() && Window().Chromium1->WindowNotice()->isVisible(), 15000);
        QTest::qWait(300);
        QCOMPARE(FStray, QStringList());
        QCOMPARE(FSaveDialogs, 0);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    RealDialogsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "real_dialogs_test.moc"
