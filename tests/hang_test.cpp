#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "demo_site.h"
#include "hang_watch.h"
#include "journal_capture.h"
#include "notice_panel.h"
#include "popup_window.h"
#include "real_pointer.h"
#include "top_windows.h"
#include "window_fixture.h"

using namespace std::chrono_literals;

namespace {
// The notice time, shortened through the test's setup to the settings' lower bound.
constexpr auto kNotice = 5s;
constexpr int kNoticeMs = int(std::chrono::milliseconds(kNotice).count());
} // namespace

// A page that stops answering, on the demo site's report centre, with real pointer and keys on a
// real X server: told over the page, waited for, reloaded by choice or by itself.
class HangTest : public QObject {
    Q_OBJECT

    QTemporaryDir FFolder;
    TJournalCapture FJournal;
    std::unique_ptr<TDemoSite> FSite;
    std::unique_ptr<TWindowFixture> FFixture;

    TFrmBrowser& Window() { return *FFixture->Window; }
    qsizetype FJournalFrom = 0;                          // where this function's lines begin

    QString Journal() { return FJournal.Text().mid(FJournalFrom); }
    QString Reports() { return FSite->Url + QStringLiteral("reports.html"); }

    QStringList SignIns() { return FSite->SignIns(); }

    static THangNotice* NoticeOf(QWebEngineView* view)
    {
        const THangWatch* watch = THangWatch::OfPage(view->page());
        return watch ? watch->Notice() : nullptr;
    }

    // The demo site's report centre in the window, the page ready for input.
    void Open(std::chrono::milliseconds reload = 60s, TPrompts* prompts = nullptr)
    {
        FJournalFrom = FJournal.Text().size();
        FSite = std::make_unique<TDemoSite>();
        QVERIFY(FSite->Start());
        FFixture = std::make_unique<TWindowFixture>();
        TBrowserSetup setup = FFixture->Setup(FSite->Url);
        setup.Hang = {kNotice, reload};
        setup.DocumentWindowPatterns = {"/reports/preview"};
        if (prompts)
            setup.Prompts = prompts;
        FFixture->Open(setup);
        QVERIFY2(FSite->WaitFor("start-page sjnumber=" + Window().SessionNumber(), 30000), qPrintable(FSite->Log));
        QTRY_VERIFY_WITH_TIMEOUT(Window().Chromium1->isVisible(), 10000);
        Window().Chromium1->load(QUrl(Reports()));
        QVERIFY(FSite->WaitFor("reports opened"));
        QTRY_COMPARE_WITH_TIMEOUT(Window().Chromium1->url().toString(), Reports(), 10000);
        QTest::qWait(1000);                              // painted: the engine drops input before that
    }

    // Whether the page runs its script: its renderer answers.
    static bool Answers(QWebEngineView* view) { return RunScript(view->page(), QStringLiteral("1 + 1"), 3000).toInt() == 2; }

    static void Key(const char* key) { QCOMPARE(QProcess::execute("xdotool", {"key", key}), 0); }

    // A new sign-in with a new session number, and the start page it opens, answering unless
    // `answers` is false.
    void WaitForNewSession(qsizetype signIns, bool answers = true)
    {
        QTRY_COMPARE_WITH_TIMEOUT(SignIns().size(), signIns + 1, 30000);
        QVERIFY(!SignIns().mid(0, signIns).contains(SignIns().last()));
        QCOMPARE(Window().SessionNumber(), SignIns().last());
        QVERIFY(FSite->WaitFor("start-page sjnumber=" + SignIns().last(), 20000));
        if (answers)
            QTRY_VERIFY_WITH_TIMEOUT(Answers(Window().Chromium1), 30000);    // a loaded machine answers late
        QTRY_VERIFY(!Window().Notice->isVisible());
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
        qDeleteAll(TopWindows<TPopupWindow>());
        FFixture.reset();
        FSite.reset();
    }

    // Which pages are told: a script that never ends, from a click or from a timer; not a script
    // busy for a few seconds, nor a page waiting for the network.
    void toldOnlyWhenStuck_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("told");
        QTest::newRow("a click's endless loop") << "endless-report" << true;
        QTest::newRow("a timer's endless loop") << "endless-timer" << true;
        QTest::newRow("a 3 s loop") << "short-report" << false;
        QTest::newRow("an answer 12 s away") << "slow-answer" << false;
    }
    void toldOnlyWhenStuck()
    {
        QFETCH(QString, button);
        QFETCH(bool, told);
        Open();
        QElapsedTimer clock;
        QVERIFY(ClickElement(Window().Chromium1, button));
        clock.start();
        if (!told) {
            QTest::qWait(kNoticeMs + 3000);
            QVERIFY(!NoticeOf(Window().Chromium1));
            QVERIFY(Answers(Window().Chromium1));
            QVERIFY(!Journal().contains("page not answering"));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(NoticeOf(Window().Chromium1), kNoticeMs + 5000);
        // Told after the notice time, not before (the click's own delivery takes a little).
        QVERIFY2(clock.elapsed() >= kNoticeMs - 1000, qPrintable(QString::number(clock.elapsed())));
        qInfo("told %lld ms after the click, the notice time being %d ms", clock.elapsed(), kNoticeMs);
        THangNotice* notice = NoticeOf(Window().Chromium1);
        QVERIFY(notice->Text->text().contains(QStringLiteral("页面没有响应")));
        QVERIFY(notice->Text->text().contains(QStringLiteral("未保存的内容将会丢失")));
        QVERIFY(notice->Text->text().contains(QStringLiteral("60 秒后将自动重新加载")));
        QCOMPARE(notice->accessibleName(), notice->Text->text());
        QVERIFY(Journal().contains(QStringLiteral("page not answering at %1: no answer for ").arg(Reports())));
        QVERIFY(!Answers(Window().Chromium1));
    }

    // The page's own dialog holds its renderer while the person reads it: no hang.
    void aDialogOfThePageIsNoHang()
    {
        struct TSlowReader : TFakePrompts {
            void ShowAlert(QWidget* window, const QString& text) override
            {
                QTest::qWait(kNoticeMs + 3000);
                TFakePrompts::ShowAlert(window, text);
            }
        } reader;
        Open(60s, &reader);
        QVERIFY(ClickElement(Window().Chromium1, "settings-saved"));
        QTRY_COMPARE_WITH_TIMEOUT(reader.SiteDialogs, QStringList{QStringLiteral("报表设置已保存")}, kNoticeMs + 8000);
        QVERIFY(!NoticeOf(Window().Chromium1));
        QVERIFY(Answers(Window().Chromium1));
        QTest::qWait(2000);
        QVERIFY(!NoticeOf(Window().Chromium1));
        QVERIFY2(!Journal().contains("page not answering"), qPrintable(Journal()));
        FFixture.reset();                                // before the prompts it was given
    }

    // Waiting asks again after another notice time; a page that answers again takes the notice
    // away by itself, and the journal says how long it was stuck.
    void waitThenThePageAnswers()
    {
        Open();
        QVERIFY(ClickElement(Window().Chromium1, "busy-report"));   // 15 s
        QTRY_VERIFY_WITH_TIMEOUT(NoticeOf(Window().Chromium1), kNoticeMs + 5000);
        // The keyboard reaches it (F6) and Space chooses 等待.
        Key("F6");
        QTRY_VERIFY(NoticeOf(Window().Chromium1)->Wait->hasFocus());
        Key("space");
        QTRY_VERIFY(!NoticeOf(Window().Chromium1));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(Journal().contains(QStringLiteral("page not answering at %1: wait chosen after ").arg(Reports())));
        QTRY_VERIFY_WITH_TIMEOUT(NoticeOf(Window().Chromium1), kNoticeMs + 5000);
        QVERIFY2(clock.elapsed() >= kNoticeMs - 1000, qPrintable(QString::number(clock.elapsed())));
        // The loop ends: the notice goes with nobody choosing.
        QTRY_VERIFY_WITH_TIMEOUT(!NoticeOf(Window().Chromium1), 15000);
        QVERIFY(Answers(Window().Chromium1));
        QCOMPARE(RunScript(Window().Chromium1->page(), "document.getElementById('busy-report').textContent").toString(),
                 QStringLiteral("年度报表已生成"));
        QVERIFY2(Journal().contains(QRegularExpression(QStringLiteral("page answering again at %1 after 1[0-9] s").arg(QRegularExpression::escape(Reports())))),
                 qPrintable(Journal()));
        QCOMPARE(SignIns().size(), 1);
    }

    // 重新加载 ends the stuck renderer: the site signed in anew with a new session number.
    void reloadSignsInAnew()
    {
        Open();
        const qint64 renderer = Window().Chromium1->page()->renderProcessPid();
        QVERIFY(ClickElement(Window().Chromium1, "endless-report"));
        QTRY_VERIFY_WITH_TIMEOUT(NoticeOf(Window().Chromium1), kNoticeMs + 5000);
        Key("F6");
        Key("Tab");
        QTRY_VERIFY(NoticeOf(Window().Chromium1)->Reload->hasFocus());
        Key("Return");
        QElapsedTimer clock;
        clock.start();
        WaitForNewSession(1);
        qInfo("the site answered again %lld ms after 重新加载", clock.elapsed());
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(renderer)) || renderer != Window().Chromium1->page()->renderProcessPid());
        const QString journal = Journal();
        QVERIFY2(journal.contains(QStringLiteral("page not answering at %1: reload chosen after ").arg(Reports())), qPrintable(journal));
        QVERIFY(journal.contains(QStringLiteral("its renderer (process %1) ended").arg(renderer)));
        QVERIFY(journal.contains(QStringLiteral("page renderer ended as stuck: signing in anew, session ") + Window().SessionNumber()));
        // Not taken for a crash.
        QVERIFY(!journal.contains(QStringLiteral("page renderer stopped")));
    }

    // With nobody choosing, the page is reloaded after the reload time.
    void reloadsByItself()
    {
        Open(3s);
        QVERIFY(ClickElement(Window().Chromium1, "endless-timer"));
        QTRY_VERIFY_WITH_TIMEOUT(NoticeOf(Window().Chromium1), kNoticeMs + 5000);
        QVERIFY(NoticeOf(Window().Chromium1)->Text->text().contains(QStringLiteral("3 秒后将自动重新加载")));
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(Journal().contains(QStringLiteral("page not answering at %1: reloaded by itself after ").arg(Reports())), 10000);
        QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
        WaitForNewSession(1);
    }

    // A page stuck in its first load (the start page's own script never ends) is told too: the
    // view shows, so that the notice over it is seen.
    void stuckInTheFirstLoad()
    {
        FJournalFrom = FJournal.Text().size();
        TTestServer server;
        server.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Respond(s, 302, {}, {{"Location", "/"}}); });
        server.Page("/", "<html><body>start<script>for (;;) {}</script></body></html>");
        FFixture = std::make_unique<TWindowFixture>();
        TBrowserSetup setup = FFixture->Setup(server.Url());
        setup.Hang = {kNotice, 60s};
        FFixture->Open(setup);
        QTRY_VERIFY_WITH_TIMEOUT(NoticeOf(Window().Chromium1), kNoticeMs + 15000);
        QVERIFY(Window().Chromium1->isVisible());
        QVERIFY(NoticeOf(Window().Chromium1)->isVisible());
        QVERIFY(Journal().contains(QStringLiteral("page not answering at %1: no answer for ").arg(server.Url())));
        FFixture.reset();
    }

    // A document window's page stuck: told in that window, and reloaded there; the ERP window is
    // told and signed in anew only when it shares the stuck renderer.
    void documentWindowStuck()
    {
        Open();
        const QString session = Window().SessionNumber();
        QVERIFY(ClickElement(Window().Chromium1, "stuck-preview"));
        QTRY_COMPARE_WITH_TIMEOUT(TopWindows<TPopupWindow>().size(), 1, 10000);
        TPopupWindow* preview = TopWindows<TPopupWindow>().first();
        QTRY_VERIFY_WITH_TIMEOUT(preview->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(NoticeOf(preview), kNoticeMs + 8000);
        const bool shared = preview->page()->renderProcessPid() == Window().Chromium1->page()->renderProcessPid();
        qInfo("the document window %s the ERP window's renderer", shared ? "shares" : "does not share");
        QTest::qWait(1500);
        QCOMPARE(NoticeOf(Window().Chromium1) != nullptr, shared);

        // The keys go to the window under the pointer on a bare X server.
        const QPoint centre = preview->mapToGlobal(preview->rect().center());
        QProcess::execute("xdotool", {"mousemove", QString::number(centre.x()), QString::number(centre.y())});
        preview->activateWindow();
        QTest::qWait(300);
        Key("F6");
        Key("Tab");
        QTRY_VERIFY(NoticeOf(preview)->Reload->hasFocus());
        Key("space");
        // The window reloads its document, and is told again when it sticks again.
        QTRY_COMPARE_WITH_TIMEOUT(FSite->ReadLog().count("report-preview opened"), 2, 15000);
        QVERIFY(TopWindows<TPopupWindow>().contains(preview));
        if (shared) {
            // The preview, reloaded, sticks again, in a renderer the ERP window's new page may
            // share again: whether that page answers is a race (when it lost, it did not).
            WaitForNewSession(1, false);
        } else {
            QVERIFY(Answers(Window().Chromium1));
            QCOMPARE(Window().SessionNumber(), session);
            QCOMPARE(SignIns().size(), 1);
        }
        QVERIFY(Journal().contains(QStringLiteral("page not answering at %1reports/preview.html: reload chosen").arg(FSite->Url)));
    }
};

QTEST_MAIN(HangTest)
#include "hang_test.moc"
