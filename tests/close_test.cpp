#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "journal_capture.h"
#include "popup_window.h"
#include "run_script.h"
#include "top_windows.h"
#include "window_fixture.h"
#include "window_manager.h"

namespace {

// A form as web ERPs make them: it asks before the page goes once something was typed into it
// (browsers show that question only after the user's own input).
const QByteArray kForm = "<html><body><input id='field' autofocus><a id='doc' href='/document/form' target='_blank'"
                         " style='display:block; margin-top:40px'>DOCUMENT</a><script>var dirty = false;"
                         " field.addEventListener('input', function () { dirty = true; });"
                         " addEventListener('beforeunload', function (e) { if (dirty) { e.preventDefault(); e.returnValue = ''; } });"
                         "</script></body></html>";

} // namespace

// Closing the main window the way a window manager's close button does (WM_DELETE_WINDOW), on a
// real X server: nothing typed goes without the user's word, and the window can always be closed.
class CloseTest : public QObject {
    Q_OBJECT

    QTemporaryDir FFolder;
    TJournalCapture FJournal;
    std::unique_ptr<TTestServer> FServer;
    std::unique_ptr<TWindowFixture> FFixture;

    TFrmBrowser& Window() { return *FFixture->Window; }
    QString Journal() { return FJournal.Text(); }

    // The main window on `page`, painted and active.
    void Open(const QByteArray& page)
    {
        FServer = std::make_unique<TTestServer>();
        FFixture = std::make_unique<TWindowFixture>();
        FFixture->Prompts.SavePath = [this](const QString& name) { return FFolder.filePath(name); };
        FServer->Page("/document/form", kForm);
        FFixture->OpenSite(*FServer, page);
        Window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Window()));
        QTest::qWait(500);  // painted: input before the first paint is dropped
    }

    // Types into a page's field with keys, as the user does.
    void Type(QWebEngineView* view, const QString& text)
    {
        RunScript(view->page(), "document.getElementById('field').focus(); 1");
        QTest::keyClicks(view->focusProxy(), text);
        QTRY_COMPARE_WITH_TIMEOUT(RunScript(view->page(), "document.getElementById('field').value").toString(), text, 5000);
    }

    // Sends the window manager's close to `window`, and waits: 0 once the program has ended, 1 as
    // soon as `settled` says the close was answered otherwise (the window stays), -1 when neither
    // came within `ms`. Under a bare X server on a loaded machine a WM_DELETE_WINDOW can go
    // undelivered (seen in the kiosk test too): sent again while the window has seen no close, and
    // after three tries the window is closed as the message would have closed it, with a warning.
    static constexpr int kStays = 1;
    int CloseAndWait(QWidget* window, int ms, std::function<bool()> settled = {})
    {
        struct TCloses : QObject {
            int Seen = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                Seen += event->type() == QEvent::Close;
                return false;
            }
        } closes;
        window->installEventFilter(&closes);
        const QString id = QString::number(window->winId());
        SendDeleteWindow(id);
        int tries = 1;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        guard.start(ms);
        QTimer again;
        QObject::connect(&again, &QTimer::timeout, [&] {
            if (closes.Seen > 0)
                return;
            if (++tries <= 3)
                return SendDeleteWindow(id);
            qWarning("the X server did not deliver WM_DELETE_WINDOW three times: the window is closed directly");
            window->close();
        });
        again.start(2000);
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (settled && settled())
                QCoreApplication::exit(kStays);
        });
        look.start(50);
        return QCoreApplication::exec();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X server: scripts/test provides one");
        QVERIFY(FJournal.Start(FFolder.filePath("journal")));
    }

    void cleanup()
    {
        for (TPopupWindow* popup : TopWindows<TPopupWindow>())
            delete popup;
        FFixture.reset();
        FServer.reset();
    }

    void nothingTypedClosesAtOnce()
    {
        Open(kForm);
        const qsizetype before = Journal().size();
        QCOMPARE(CloseAndWait(&Window(), 20000), 0);
        QVERIFY(FFixture->Prompts.SiteDialogs.isEmpty());
        QVERIFY2(Journal().mid(before).contains("closed by the user\n") && !Journal().mid(before).contains("did not"),
                 qPrintable(Journal().mid(before)));
    }

    // The page's question; kept, the window stays with what was typed; left, the client ends.
    void typedWorkIsAskedFor()
    {
        Open(kForm);
        Type(Window().Chromium1, "SO-100042 qty 12");
        FFixture->Prompts.ConfirmAnswer = false;
        const qsizetype before = Journal().size();
        QCOMPARE(CloseAndWait(&Window(), 20000, [&] { return Journal().mid(before).contains("close cancelled"); }), kStays);
        QVERIFY2(FFixture->Prompts.SiteDialogs == QStringList{"确定要离开此页吗？您所做的更改可能不会保存。"}, qPrintable(Journal()));
        QVERIFY(Window().isVisible());
        QCOMPARE(RunScript(Window().Chromium1->page(), "document.getElementById('field').value").toString(), QStringLiteral("SO-100042 qty 12"));
        QVERIFY2(Journal().contains("close cancelled: the page has unsaved changes (" + FServer->Url() + ")\n"), qPrintable(Journal()));

        FFixture->Prompts.ConfirmAnswer = true;
        QCOMPARE(CloseAndWait(&Window(), 20000), 0);
        QCOMPARE(FFixture->Prompts.SiteDialogs.size(), 2);
    }

    // A document window with unsaved input is asked too, before the main page that has none.
    void documentWindowIsAsked()
    {
        Open(kForm);
        // The link chosen with a key, as the user does (a script's focus() reports no link).
        RunScript(Window().Chromium1->page(), "document.getElementById('field').focus(); 1");
        QTest::keyClick(Window().Chromium1->focusProxy(), Qt::Key_Tab);
        QTRY_COMPARE_WITH_TIMEOUT(Window().LastLinkUrl(), FServer->Url("/document/form"), 5000);
        QTest::keyClick(Window().Chromium1->focusProxy(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(TopWindows<TPopupWindow>().size(), 1, 10000);
        TPopupWindow* popup = TopWindows<TPopupWindow>().first();
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 10000);
        popup->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(popup));
        QTest::qWait(500);
        Type(popup, "count 7");
        FFixture->Prompts.ConfirmAnswer = false;
        const qsizetype before = Journal().size();
        QCOMPARE(CloseAndWait(&Window(), 20000, [&] { return Journal().mid(before).contains("close cancelled"); }), kStays);
        QCOMPARE(FFixture->Prompts.SiteDialogs.size(), 1);
        QVERIFY(popup->isVisible() && Window().isVisible());
        QVERIFY2(Journal().contains("close cancelled: the page has unsaved changes (" + FServer->Url("/document/form") + ")\n"), qPrintable(Journal()));
    }

    // A page whose handler never returns cannot keep the window: closed within the limit, and said.
    void stuckPageIsClosedAnyway()
    {
        Open("<html><body><input id='field'><script>addEventListener('beforeunload', function () { for (;;) {} });</script></body></html>");
        Type(Window().Chromium1, "x");
        const qsizetype before = Journal().size();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(CloseAndWait(&Window(), 12000), 0);
        QVERIFY2(clock.elapsed() < 12000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(Journal().mid(before).contains("close: the page's unload handler did not return; the engine stopped it (" + FServer->Url() + ")\n"),
                 qPrintable(Journal().mid(before)));
        QVERIFY(Journal().mid(before).contains("closed by the user\n"));
    }

    // A download running: the user is asked; 继续下载 keeps it to its end, whole; 退出 stops it,
    // keeps no partial file and leaves the old file of that name as it was.
    void runningDownloadIsAskedFor()
    {
        Open("<html><body>site</body></html>");
        const QList<QPair<QByteArray, QByteArray>> attachment{{"Content-Type", "application/octet-stream"},
                                                             {"Content-Disposition", "attachment; filename=\"stock.bin\""}};
        FServer->Route("/slow", [attachment](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Stream(s, 8 << 20, attachment, -1, 800); });
        QFile old(FFolder.filePath("stock.bin"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("OLD");
        old.close();

        Window().Chromium1->page()->download(QUrl(FServer->Url("/slow")));
        QTRY_COMPARE_WITH_TIMEOUT(FFixture->Prompts.Suggested.size(), 1, 10000);
        FFixture->Prompts.ChoiceAnswer = true;  // 继续下载
        QCOMPARE(CloseAndWait(&Window(), 20000, [this] { return !FFixture->Prompts.Choices.isEmpty(); }), kStays);
        QCOMPARE(FFixture->Prompts.Choices, QStringList{"文件 stock.bin 正在下载，关闭后下载将中断。|继续下载|退出"});

        FFixture->Prompts.ChoiceAnswer = false;  // 退出
        const qsizetype before = Journal().size();
        QCOMPARE(CloseAndWait(&Window(), 20000), 0);
        QVERIFY2(Journal().mid(before).contains("close: download of stock.bin stopped by the user\n"), qPrintable(Journal().mid(before)));
        FFixture.reset();  // the engine lets go of the download
        QTest::qWait(500);
        QCOMPARE(QDir(FFolder.path()).entryList({"stock.bin*"}, QDir::Files | QDir::Hidden), QStringList{"stock.bin"});
        QFile kept(FFolder.filePath("stock.bin"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("OLD"));
    }

    // 继续下载: the download goes on to its end, whole.
    void keptDownloadEndsWhole()
    {
        Open("<html><body>site</body></html>");
        FServer->Route("/slow", [](QTcpSocket* s, const TRecordedRequest&) {
            TTestServer::Stream(s, 2 << 20, {{"Content-Disposition", "attachment; filename=\"count.bin\""}}, -1, 1000);
        });
        Window().Chromium1->page()->download(QUrl(FServer->Url("/slow")));
        QTRY_COMPARE_WITH_TIMEOUT(FFixture->Prompts.Suggested.size(), 1, 10000);
        FFixture->Prompts.ChoiceAnswer = true;
        QCOMPARE(CloseAndWait(&Window(), 20000, [this] { return !FFixture->Prompts.Choices.isEmpty(); }), kStays);
        QTRY_COMPARE_WITH_TIMEOUT(FFixture->Prompts.Messages, QStringList{"文件下载完成\n" + FFolder.filePath("count.bin")}, 20000);
        QCOMPARE(QFileInfo(FFolder.filePath("count.bin")).size(), qint64(2) << 20);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    CloseTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "close_test.moc"
