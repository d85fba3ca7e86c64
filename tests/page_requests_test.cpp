#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QToolButton>
#include <QProcess>
#include <QtTest>

#include "demo_site.h"
#include "journal_capture.h"
#include "notification_notices.h"
#include "real_pointer.h"
#include "run_script.h"
#include "site_permissions.h"
#include "window_fixture.h"

Q_DECLARE_METATYPE(TSitePermissions)

// What the page asks of the web platform, answered by the administrator's SitePermissions and
// the user: the demo site's desk page, its buttons clicked with the real pointer.
class PageRequestsTest : public QObject {
    Q_OBJECT

    TDemoSite FSite;
    QString FOther;                                      // the same server by another name: another origin
    QTemporaryDir FFolder;
    TJournalCapture FJournal;
    std::unique_ptr<TWindowFixture> FFixture;

    TFrmBrowser& Window() { return *FFixture->Window; }
    QString Result(const QString& id) { return RunScript(Window().Chromium1->page(), QStringLiteral("document.getElementById('%1').textContent").arg(id)).toString(); }
    void Click(const QString& id) { QVERIFY2(ClickElement(Window().Chromium1, id), qPrintable(id)); }

    // The window on the desk page, with `permissions`.
    void Open(const TSitePermissions& permissions)
    {
        FFixture = std::make_unique<TWindowFixture>();
        TBrowserSetup setup = FFixture->Setup(FSite.Url);
        setup.SitePermissions = permissions;
        setup.TrustedOrigins = {FOther};                 // the desk page's frame of another site's service
        FFixture->Open(setup);
        QSignalSpy loaded(Window().Chromium1, &QWebEngineView::loadFinished);
        QVERIFY(loaded.wait(20000));
        Window().Chromium1->load(QUrl(FSite.Url + "requests.html"));
        QVERIFY(loaded.wait(10000));
        Window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Window()));
    }
    static TSitePermissions Allowing(QList<TSiteFeature> features, bool askOthers = true) { return {std::move(features), askOthers}; }
    QString Site() const { return QString(FSite.Url).chopped(1); }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X server: scripts/test provides one");
        QVERIFY(FSite.Start());
        FOther = QString(FSite.Url).replace("127.0.0.1", "localhost").chopped(1);
        QVERIFY(FJournal.Start(FFolder.filePath("journal")));
    }
    void cleanup() { FFixture.reset(); }

    // The one decision, as a table: the origin first, then the administrator's list, then the user.
    void decisions_data()
    {
        QTest::addColumn<TSitePermissions>("permissions");
        QTest::addColumn<int>("feature");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<int>("answered");               // the user's answer this session: -1 none, 0 refused, 1 allowed
        QTest::addColumn<QString>("decision");           // "grant", "refuse", "ask", with the reason
        const TSitePermissions defaults;
        const TSitePermissions none{{}, false};
        const auto camera = int(TSiteFeature::Camera);
        const QString site = "http://erp.example.com", other = "http://scanner.example.net";
        QTest::newRow("listed") << defaults << int(TSiteFeature::Notifications) << site << -1 << "grant in SitePermissions";
        QTest::newRow("listed, the port said") << defaults << int(TSiteFeature::Fullscreen) << site + ":80" << -1 << "grant in SitePermissions";
        QTest::newRow("not listed: asked") << defaults << camera << site << -1 << "ask ";
        QTest::newRow("allowed before") << defaults << camera << site << 1 << "grant not in SitePermissions, allowed by the user";
        QTest::newRow("refused before") << defaults << camera << site << 0 << "refuse not in SitePermissions, refused by the user";
        QTest::newRow("clipboard not listed: asked") << defaults << int(TSiteFeature::Clipboard) << site << -1 << "ask ";
        QTest::newRow("none") << none << camera << site << -1 << "refuse SitePermissions is none";
        QTest::newRow("none, answered before") << none << camera << site << 1 << "refuse SitePermissions is none";
        QTest::newRow("another site, listed") << TSitePermissions{{TSiteFeature::Camera}, true} << camera << other << -1
                                              << "refuse not the ERP site";
        QTest::newRow("the site on https") << defaults << int(TSiteFeature::Notifications) << "https://erp.example.com" << -1
                                           << "refuse not the ERP site";
        QTest::newRow("another port") << defaults << int(TSiteFeature::Notifications) << site + ":8080" << -1 << "refuse not the ERP site";
        QTest::newRow("screen capture, mouse lock") << defaults << int(TSiteFeature::Other) << site << -1 << "refuse never offered by the client";
    }

    void decisions()
    {
        QFETCH(TSitePermissions, permissions);
        QFETCH(int, feature);
        QFETCH(QString, origin);
        QFETCH(int, answered);
        QFETCH(QString, decision);
        QHash<TSiteFeature, bool> answers;
        if (answered >= 0)
            answers.insert(TSiteFeature(feature), answered == 1);
        const TRequestAnswer answer = DecideRequest(permissions, TSiteFeature(feature), QUrl(origin), QUrl("http://erp.example.com/"), answers);
        static const char* const kinds[] = {"grant", "refuse", "ask"};
        QCOMPARE(QStringLiteral("%1 %2").arg(kinds[answer.Kind], answer.Reason), decision);
    }

    // By default: the notification shows as the client's notice, and a click on it reaches the page.
    void notificationShownAndClicked()
    {
        Open({});
        Window().showNormal();
        Window().setGeometry(10, 10, 1000, 700);
        Click("notify");
        QTRY_COMPARE_WITH_TIMEOUT(Window().Notifications()->Shown().size(), 1, 10000);
        QFrame* notice = Window().Notifications()->Shown().first();
        QTRY_COMPARE_WITH_TIMEOUT(Result("notify-result"), QString("shown"), 5000);
        QVERIFY(notice->isVisible());
        QStringList texts;
        for (QLabel* label : notice->findChildren<QLabel*>())
            texts.append(label->text());
        QCOMPARE(texts, (QStringList{"审批提醒", "采购单 PO-2026-0815 等待您审批"}));
        QCOMPARE(FFixture->Prompts.Choices, QStringList());
        const QPoint at = notice->mapToGlobal(QPoint(notice->width() / 3, notice->height() / 2));
        QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
        QProcess::execute("xdotool", {"click", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(Result("notify-result"), QString("clicked"), 5000);
        QTRY_VERIFY(Window().Notifications()->Shown().isEmpty());
        // The same again, closed with its ×: the page hears onclose.
        Click("notify");
        QTRY_COMPARE_WITH_TIMEOUT(Window().Notifications()->Shown().size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(Result("notify-result"), QString("shown"), 5000);
        auto* close = Window().Notifications()->Shown().first()->findChild<QToolButton*>("closeNotification");
        QVERIFY(close);
        // Where it has come to rest: a busy machine lays the notices out late.
        QPoint x;
        const auto settled = [close, &x] {
            const QPoint now = close->mapToGlobal(close->rect().center());
            return std::exchange(x, now) == now;
        };
        QTRY_VERIFY(close->isVisible() && settled());
        QProcess::execute("xdotool", {"mousemove", QString::number(x.x()), QString::number(x.y())});
        QProcess::execute("xdotool", {"click", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(Result("notify-result"), QString("closed"), 5000);
    }

    // The camera is not listed by default: asked once per session, the answer kept.
    void cameraAskedOncePerSession_data()
    {
        QTest::addColumn<bool>("allow");
        QTest::addColumn<QString>("result");
        QTest::newRow("允许") << true << "video 1";
        QTest::newRow("拒绝") << false << "NotAllowedError";
    }

    void cameraAskedOncePerSession()
    {
        QFETCH(bool, allow);
        QFETCH(QString, result);
        Open({});
        FFixture->Prompts.ChoiceAnswer = !allow;         // the first button refuses
        const qsizetype journalBefore = FJournal.Text().size();
        for (int time = 0; time < 2; ++time) {
            RunScript(Window().Chromium1->page(), "document.getElementById('camera-result').textContent = ''");
            Click("camera");
            QTRY_COMPARE_WITH_TIMEOUT(Result("camera-result"), result, 10000);
        }
        QCOMPARE(FFixture->Prompts.Choices, QStringList{"QuorvelERP 网站请求使用摄像头。|拒绝|允许"});
        const QString line = QStringLiteral("permission %1: camera for %2 (not in SitePermissions, %3 by the user)")
                                 .arg(allow ? "granted" : "refused", Site(), allow ? "allowed" : "refused");
        QCOMPARE(FJournal.Text().mid(journalBefore).count(line), 2);
    }

    // The clipboard's reading: granted when listed; otherwise asked and journaled like the camera
    // where the engine asks (Qt 6.8), refused unasked where it decides from settings (Qt 6.4).
    void clipboardRead_data()
    {
        QTest::addColumn<TSitePermissions>("permissions");
        QTest::addColumn<bool>("allow");                 // the user's answer, if asked
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("journal");            // the line of the read, "" for none
        const bool asks = QT_VERSION >= QT_VERSION_CHECK(6, 8, 0);
        const QString by = QStringLiteral("permission %1: clipboard for %2 (%3)");
        QTest::newRow("listed") << Allowing({TSiteFeature::Clipboard}) << false << "pasted SO-100042"
                                << (asks ? by.arg("granted", Site(), "in SitePermissions") : QString());
        QTest::newRow("none") << TSitePermissions{{}, false} << true << "NotAllowedError"
                              << (asks ? by.arg("refused", Site(), "SitePermissions is none") : QString());
        QTest::newRow("not listed, 允许") << TSitePermissions{} << true << (asks ? "pasted SO-100042" : "NotAllowedError")
                                        << (asks ? by.arg("granted", Site(), "not in SitePermissions, allowed by the user") : QString());
        QTest::newRow("not listed, 拒绝") << TSitePermissions{} << false << "NotAllowedError"
                                        << (asks ? by.arg("refused", Site(), "not in SitePermissions, refused by the user") : QString());
    }

    void clipboardRead()
    {
        QFETCH(TSitePermissions, permissions);
        QFETCH(bool, allow);
        QFETCH(QString, pasted);
        QFETCH(QString, journal);
        Open(permissions);
        FFixture->Prompts.ChoiceAnswer = !allow;         // the first button refuses
        const qsizetype journalBefore = FJournal.Text().size();
        // Copying on a click is never asked.
        Click("copy");
        QTRY_COMPARE_WITH_TIMEOUT(Result("clipboard-result"), QString("copied"), 5000);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("SO-100042"));
        QCOMPARE(FFixture->Prompts.Choices, QStringList());
        for (int time = 0; time < 2; ++time) {
            RunScript(Window().Chromium1->page(), "document.getElementById('clipboard-result').textContent = ''");
            Click("paste");
            QTRY_COMPARE_WITH_TIMEOUT(Result("clipboard-result"), pasted, 5000);
        }
        const bool asked = !journal.isEmpty() && journal.contains("by the user");
        QCOMPARE(FFixture->Prompts.Choices, asked ? QStringList{"QuorvelERP 网站请求读取剪贴板。|拒绝|允许"} : QStringList());
        if (!journal.isEmpty())
            QTRY_COMPARE(FJournal.Text().mid(journalBefore).count(journal), 2);
        else
            QVERIFY(!FJournal.Text().mid(journalBefore).contains("clipboard"));
    }

    // Full screen at the page's request, Esc back; the page told both ways.
    void fullScreenAndEscBack()
    {
        Open({});
        Click("fullscreen");
        QTRY_VERIFY_WITH_TIMEOUT(Window().isFullScreen(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(Result("fullscreen-result"), QString("full"), 5000);
        QProcess::execute("xdotool", {"key", "Escape"});
        QTRY_COMPARE_WITH_TIMEOUT(Result("fullscreen-result"), QString("window"), 5000);
        QVERIFY(!Window().isFullScreen());
    }

    // Full screen not listed, and the user refuses: the window stays, the page's request settles.
    void fullScreenRefusedByTheUser()
    {
        Open(Allowing({}));
        FFixture->Prompts.ChoiceAnswer = true;
        Click("fullscreen");
        QTRY_COMPARE_WITH_TIMEOUT(Result("fullscreen-result"), QString("window"), 5000);
        QVERIFY(!Window().isFullScreen());
        QCOMPARE(FFixture->Prompts.Choices, QStringList{"QuorvelERP 网站请求全屏显示。|拒绝|允许"});
    }

    // "none": every request refused at once, nothing asked.
    void noneRefusesEverythingUnasked()
    {
        Open(Allowing({}, false));
        const qsizetype journalBefore = FJournal.Text().size();
        Click("notify");
        QTRY_COMPARE_WITH_TIMEOUT(Result("notify-result"), QString("denied"), 5000);
        Click("camera");
        QTRY_COMPARE_WITH_TIMEOUT(Result("camera-result"), QString("NotAllowedError"), 5000);
        Click("fullscreen");
        QTRY_VERIFY_WITH_TIMEOUT(!Result("fullscreen-result").isEmpty(), 5000);
        QVERIFY(!Window().isFullScreen());
        QCOMPARE(FFixture->Prompts.Choices, QStringList());
        QVERIFY(Window().Notifications()->Shown().isEmpty());
        // Full screen is refused by the engine itself then (its support is off): no request comes.
        for (const char* what : {"notifications", "camera"})
            QVERIFY2(FJournal.Text().mid(journalBefore).contains(QStringLiteral("permission refused: %1 for %2 (SitePermissions is none)").arg(what, Site())),
                     qPrintable(FJournal.Text().mid(journalBefore)));
    }

    // A frame of another site asks for the camera as it opens: refused unasked, even when the
    // camera is allowed to the site.
    void anotherSitesFrameRefused()
    {
        const qsizetype journalBefore = FJournal.Text().size();
        Open(Allowing({TSiteFeature::Camera}));
        const QString line = QStringLiteral("permission refused: camera for %1 (not the ERP site)").arg(FOther);
        QTRY_VERIFY2_WITH_TIMEOUT(FJournal.Text().mid(journalBefore).contains(line), qPrintable(FJournal.Text().mid(journalBefore)), 10000);
        QCOMPARE(FFixture->Prompts.Choices, QStringList());
        // The site's own request still goes through.
        Click("camera");
        QTRY_COMPARE_WITH_TIMEOUT(Result("camera-result"), QString("video 1"), 10000);
    }
};

int main(int argc, char** argv)
{
    // The engine's own stand-in camera for tests.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --use-fake-device-for-media-stream");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    PageRequestsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "page_requests_test.moc"
