#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QRegularExpression>
#include <QtTest>

#include "demo_site.h"
#include "idle_notice.h"
#include "journal_capture.h"
#include "popup_window.h"
#include "real_pointer.h"
#include "top_windows.h"
#include "window_fixture.h"

using namespace std::chrono_literals;

namespace {
// The idle time and the countdown, shortened through the test's setup: the product's lower
// bound (30 s) is the settings' rule, tested with them.
constexpr std::chrono::seconds kIdle = 8s;
constexpr std::chrono::seconds kCountdown = 2s;
const QString kResetLine = QStringLiteral("idle reset after 8 s: new session ");
} // namespace

// A shared terminal left alone: after the idle time and the countdown, the client starts afresh
// against the demo site, with real input on a real X server.
class IdleResetTest : public QObject {
    Q_OBJECT

    QTemporaryDir FFolder;
    TJournalCapture FJournal;
    std::unique_ptr<TDemoSite> FSite;
    std::unique_ptr<TWindowFixture> FFixture;

    TFrmBrowser& Window() { return *FFixture->Window; }

    QString Journal() { return FJournal.Text(); }

    QStringList SignIns() { return FSite->SignIns(); }

    QList<TPopupWindow*> Popups() { return TopWindows<TPopupWindow>(); }

    // The run folders of the site's profile: one per live session.
    QStringList RunFolders() { return QDir(FFixture->Cache.filePath("runs")).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    QString NoticeText()
    {
        TIdleNotice* notice = Window().IdleWatch()->Notice();
        return notice ? notice->Text->text() : QString();
    }

    // The demo site (with cacheable assets) and the window on it, idle after `idle`; the first
    // session's start page in.
    void Open(TPrompts* prompts = nullptr, std::chrono::seconds idle = kIdle)
    {
        FSite = std::make_unique<TDemoSite>();
        QVERIFY(FSite->Start({"--assets-kib=64"}));
        FFixture = std::make_unique<TWindowFixture>();
        FFixture->Prompts.SavePath = [this](const QString& name) { return FFolder.filePath(name); };
        TBrowserSetup setup = FFixture->Setup(FSite->Url);
        setup.IdleReset = idle;
        setup.IdleCountdown = kCountdown;
        setup.DocumentWindowPatterns = {"/notice.html"};
        if (prompts)
            setup.Prompts = prompts;
        FFixture->Open(setup);
        QVERIFY2(FSite->WaitFor("state sjnumber=" + Window().SessionNumber() + " cookie= storage=", 30000), qPrintable(FSite->Log));
        Window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Window()));
        PageTakesInput();
    }

    // The view shows the new page and has painted it: the engine drops input before that.
    void PageTakesInput()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Window().Chromium1->isVisible(), 10000);
        QTest::qWait(1000);
    }

    // Waits for the site to see sign-in number `signIns`, with a new session number, and its start
    // page with nothing kept of the session before.
    void WaitForNewSession(int signIns, QString* session)
    {
        QTRY_COMPARE_WITH_TIMEOUT(SignIns().size(), signIns, 50000);
        *session = SignIns().last();
        QVERIFY(!SignIns().mid(0, signIns - 1).contains(*session));
        QVERIFY(FSite->WaitFor("start-page sjnumber=" + *session + '\n', 20000));
        QVERIFY(FSite->WaitFor("state sjnumber=" + *session + " cookie= storage=\n", 20000));
    }

    // The pointer over the window, where keys go too (a bare X server gives them to the window
    // under the pointer).
    void PointAtWindow()
    {
        const QPoint centre = Window().mapToGlobal(Window().rect().center());
        QProcess::execute("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y())});
    }

    // Input, as a person at the terminal gives: the idle time starts again.
    void Nudge() { QCOMPARE(QProcess::execute("xdotool", {"mousemove_relative", "--", "3", "2"}), 0); }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X server: scripts/test provides one");
        QVERIFY(FJournal.Start(FFolder.filePath("journal")));
    }

    void cleanup()
    {
        for (TPopupWindow* popup : Popups())
            delete popup;
        FFixture.reset();
        FSite.reset();
    }

    // Twice in one run: a new sign-in with a new number, the entry page with it, the cookie,
    // local storage and document window of the session before gone, its folder removed, the
    // site's cached files kept.
    void startsAfreshTwice()
    {
        Open();
        if (QTest::currentTestFailed())
            return;
        QString session = Window().SessionNumber();
        for (int reset = 1; reset <= 2; ++reset) {
            const QStringList folders = RunFolders();
            QCOMPARE(folders.size(), 1);
            QVERIFY(ClickElement(Window().Chromium1, "save-draft"));
            QVERIFY2(FSite->WaitFor("state sjnumber=" + session + " cookie=D", 10000), qPrintable(QString::number(reset) + FSite->Log.right(600)));
            QVERIFY(FSite->ReadLog().contains(QRegularExpression("state sjnumber=" + session + " cookie=(D\\d+) storage=\\1\n")));
            // The click is the last input: the idle time is counted from it (the clock here
            // starts before it, so it never counts less than the client does).
            QElapsedTimer idle;
            idle.start();
            QVERIFY(ClickElement(Window().Chromium1, "notice-window"));
            QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), 1, 10000);

            QTRY_VERIFY_WITH_TIMEOUT(NoticeText().endsWith("秒后将返回首页，未保存的内容将丢失。"), 20000);
            // Not before the idle time.
            QVERIFY2(idle.elapsed() >= std::chrono::milliseconds(kIdle).count() - 100, qPrintable(QString::number(idle.elapsed())));
            QVERIFY(Popups().size() == 1);
            WaitForNewSession(reset + 1, &session);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(Window().SessionNumber(), session);
            QVERIFY(Popups().isEmpty());
            PageTakesInput();
            Nudge();
            QVERIFY(Journal().contains(kResetLine + session + '\n'));
            // The old session's folder goes once the engine has let go of it.
            QTRY_VERIFY_WITH_TIMEOUT(RunFolders().size() == 1 && !RunFolders().contains(folders.first()), 15000);
        }
        // And stays gone (with someone at the terminal meanwhile: no reset within the wait).
        Nudge();
        QTest::qWait(6000);
        QCOMPARE(RunFolders().size(), 1);
        // The cacheable files came from the cache the new sessions took over.
        QCOMPARE(FSite->ReadLog().count("asset app.css 200"), 1);
        QCOMPARE(FSite->ReadLog().count("asset app.css 304"), 0);
    }

    void inputEndsTheCountdown_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::newRow("a key") << QStringList{"key", "shift"};
        QTest::newRow("a pointer move") << QStringList{"mousemove_relative", "--", "-40", "25"};
    }

    void inputEndsTheCountdown()
    {
        QFETCH(QStringList, input);
        Open();
        if (QTest::currentTestFailed())
            return;
        PointAtWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!NoticeText().isEmpty(), 20000);
        QCOMPARE(QProcess::execute("xdotool", input), 0);
        QTRY_VERIFY_WITH_TIMEOUT(NoticeText().isEmpty(), 2000);
        // Past the end the countdown had, and short of the next idle time.
        QTest::qWait(std::chrono::milliseconds(kCountdown + 2s).count());
        QCOMPARE(SignIns().size(), 1);
        QVERIFY(!Journal().contains(kResetLine + SignIns().first()));
    }

    // A download under way holds the reset until it has ended: the file is whole and its end
    // message shown first.
    void downloadHoldsTheReset()
    {
        Open();
        if (QTest::currentTestFailed())
            return;
        // 20 blocks, 0.8 s apart: still coming when the idle time is over.
        RunScript(Window().Chromium1->page(), "location.href = '/large/archive.zip?mb=5&pace=800'");
        QTRY_COMPARE_WITH_TIMEOUT(NoticeText(), QStringLiteral("文件正在下载，下载完成后将返回首页。"), 20000);
        QCOMPARE(SignIns().size(), 1);
        QVERIFY(!QFile::exists(FFolder.filePath("全年凭证归档.zip")));
        QString session;
        WaitForNewSession(2, &session);
        QCOMPARE(QFileInfo(FFolder.filePath("全年凭证归档.zip")).size(), qint64(5) << 20);
        QCOMPARE(FFixture->Prompts.Messages.size(), 1);
        QVERIFY(FFixture->Prompts.Messages.first().startsWith("文件下载完成\n"));
    }

    // The site is down when the reset comes: the new session's sign-in is tried again, as at
    // start, and delivered once when the site is back (within the idle time: one reset).
    void siteDownAtTheReset()
    {
        Open(nullptr, 20s);
        if (QTest::currentTestFailed())
            return;
        const int port = FSite->Port();
        FSite->Stop();
        const QString resetLine = QStringLiteral("idle reset after 20 s: new session ");
        QTRY_VERIFY_WITH_TIMEOUT(Journal().contains(QRegularExpression(resetLine + "\\S+\n.*sign-in failed", QRegularExpression::DotMatchesEverythingOption)), 40000);
        const QString session = Journal().section(resetLine, -1).section('\n', 0, 0);
        QTest::qWait(3000);
        FSite = std::make_unique<TDemoSite>();
        QVERIFY(FSite->Start({}, port));
        QVERIFY(FSite->WaitFor("start-page sjnumber=" + session + '\n', 40000));
        // On a busy machine the site has been seen to log the start page with no sign-in yet:
        // wait for the sign-in, then make sure no second one follows.
        QTRY_VERIFY_WITH_TIMEOUT(!SignIns().isEmpty(), 20000);
        QTest::qWait(2000);
        QCOMPARE(SignIns(), QStringList{session});
    }

    // A save dialog left open counts as cancelled: closed, and the handler that opened it has
    // returned before the session's pages go. The notice shows over the dialog. While the dialog
    // waits, this test's own code waits under it: a timer watches from inside.
    void openDialogIsCancelled()
    {
        TDialogPrompts prompts;
        Open(&prompts);
        if (QTest::currentTestFailed())
            return;
        bool dialogSeen = false;
        bool noticeOverDialog = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            dialogSeen = dialogSeen || dialog;
            if (TIdleNotice* notice = Window().IdleWatch()->Notice(); dialog && notice)
                noticeOverDialog = notice->parentWidget() == dialog;
        });
        watch.start(100);
        QVERIFY(ClickElement(Window().Chromium1, "document-0"));
        QString session;
        WaitForNewSession(2, &session);
        QVERIFY(dialogSeen);
        QVERIFY(noticeOverDialog);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(Popups().isEmpty());
    }
};

QTEST_MAIN(IdleResetTest)
#include "idle_reset_test.moc"
