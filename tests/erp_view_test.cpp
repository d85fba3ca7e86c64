#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QVBoxLayout>
#include <QWebEngineProfile>

#include "erp_page.h"
#include "erp_view.h"
#include "fake_prompts.h"
#include "find_bar.h"
#include "printing.h"
#include "run_script.h"
#include "test_server.h"
#include "zoom_steps.h"

namespace {

// A view of its own showing one page of a test server, in a window as the main view is (the
// keys the page does not take come back through the view's parent).
struct TViewFixture {
    TTestServer Server;
    TFakePrompts Prompts;
    TPrinting Printing{&Prompts, {}, nullptr};
    QWidget Frame;
    TErpView View{&Prompts, &Printing, &Frame};

    explicit TViewFixture(const QByteArray& html)
    {
        Server.Page("/", html);
        (new QVBoxLayout(&Frame))->addWidget(&View);
        Frame.resize(800, 600);
        Frame.show();
        QSignalSpy loaded(&View, &QWebEngineView::loadFinished);
        View.load(QUrl(Server.Url()));
        if (!loaded.wait(20000))
            QTest::qFail("the page did not load", __FILE__, __LINE__);  // the test fails, whatever it checks next
    }
};

} // namespace

// What every view of the site does by itself: zoom and print.
class ErpViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void zoomSteps()
    {
        QCOMPARE(NextZoomFactor(1.0, 1), 1.1);
        QCOMPARE(NextZoomFactor(1.0, -1), 0.9);
        QCOMPARE(NextZoomFactor(5.0, 1), 5.0);
        QCOMPARE(NextZoomFactor(0.25, -1), 0.25);
        QCOMPARE(NextZoomFactor(1.05, 1), 1.1);  // from between steps to the next one
    }

    void zoomKeysAndWheel()
    {
        TViewFixture f("<html><body>zoom</body></html>");
        TErpView& view = f.View;
        QCOMPARE(view.zoomFactor(), 1.0);
        QTest::keyClick(view.focusProxy(), Qt::Key_Plus, Qt::ControlModifier);
        QTRY_COMPARE(view.zoomFactor(), 1.1);
        QTest::keyClick(view.focusProxy(), Qt::Key_Equal, Qt::ControlModifier);
        QTRY_COMPARE(view.zoomFactor(), 1.25);
        QTest::keyClick(view.focusProxy(), Qt::Key_0, Qt::ControlModifier);
        QTRY_COMPARE(view.zoomFactor(), 1.0);
        for (int i = 0; i < 20; ++i)
            QTest::keyClick(view.focusProxy(), Qt::Key_Minus, Qt::ControlModifier);
        QTRY_COMPARE(view.zoomFactor(), 0.25);

        QWidget* input = view.focusProxy();
        QVERIFY(input);
        const QPoint at(100, 100);
        QWheelEvent up(at, input->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(input, &up);
        QCOMPARE(view.zoomFactor(), 0.33);
        QWheelEvent plain(at, input->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(input, &plain);
        QCOMPARE(view.zoomFactor(), 0.33);
    }

    void browserKeys()
    {
        TViewFixture f("<html><body><p>库存 库存 库存</p><a id=next href='/next.html'>next</a></body></html>");
        f.Server.Page("/next.html", "<html><body>next page</body></html>");
        TErpView& view = f.View;
        f.Frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.Frame));

        // F5 and Ctrl+R reload.
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        QTest::keyClick(view.focusProxy(), Qt::Key_F5);
        QTRY_COMPARE_WITH_TIMEOUT(f.Server.CountOf("/"), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 10000);
        QTest::keyClick(view.focusProxy(), Qt::Key_R, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(f.Server.CountOf("/"), 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 10000);

        // Alt+Left goes back, Alt+Right forward again.
        view.load(QUrl(f.Server.Url("/next.html")));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 3, 10000);
        // Each page in before the next key: a key while one loads would cut that load short.
        QTest::keyClick(view.focusProxy(), Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE_WITH_TIMEOUT(view.url(), QUrl(f.Server.Url()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 4, 10000);
        QTest::keyClick(view.focusProxy(), Qt::Key_Right, Qt::AltModifier);
        QTRY_COMPARE_WITH_TIMEOUT(view.url(), QUrl(f.Server.Url("/next.html")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 5, 10000);
        QTest::keyClick(view.focusProxy(), Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE_WITH_TIMEOUT(view.url(), QUrl(f.Server.Url()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 6, 10000);

        // Ctrl+F: a bar at the bottom that counts the matches; Esc hands the page its focus back.
        // It keeps the application's font where the view's parent has a large one, as the
        // main window's loading panel does.
        QFont large = view.font();
        large.setPixelSize(35);
        view.setFont(large);
        QTest::keyClick(view.focusProxy(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(view.FindBar() && view.FindBar()->isVisible());
        QCOMPARE(view.FindBar()->Text->font(), QApplication::font());
        QCOMPARE(view.FindBar()->geometry().bottom(), view.rect().bottom());
        QTRY_VERIFY(view.FindBar()->Text->hasFocus());
        view.FindBar()->Text->setText(QStringLiteral("库存"));
        QTest::keyClick(view.FindBar()->Text, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(view.FindBar()->Result->text(), QStringLiteral("第 1/3 个"), 5000);
        QTest::keyClick(view.FindBar()->Text, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(view.FindBar()->Result->text(), QStringLiteral("第 2/3 个"), 5000);
        QTest::keyClick(view.FindBar()->Text, Qt::Key_Return, Qt::ShiftModifier);
        QTRY_COMPARE_WITH_TIMEOUT(view.FindBar()->Result->text(), QStringLiteral("第 1/3 个"), 5000);
        view.FindBar()->Text->setText(QStringLiteral("出库单"));
        QTest::keyClick(view.FindBar()->Text, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(view.FindBar()->Result->text(), QStringLiteral("无匹配"), 5000);
        QTest::keyClick(view.FindBar()->Text, Qt::Key_Escape);
        QVERIFY(view.FindBar()->isHidden());
        QTRY_VERIFY(view.focusProxy()->hasFocus());
    }

    void printsThePageToTheChosenPrinter()
    {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext (poppler-utils) is missing: scripts/install-deps installs it");
        QTemporaryDir folder;
        TViewFixture f("<html><head><title>出库单/2026 v1.2</title></head><body><h1>PRINT-ME-4711</h1></body></html>");
        for (const char* how : {"script", "Ctrl+P"}) {
            const QString pdf = folder.filePath(QString::fromLatin1(how).remove('+') + ".pdf");
            f.Prompts.PdfPath = pdf;
            if (QByteArray(how) == "script")
                f.View.page()->runJavaScript("window.print()");
            else
                QTest::keyClick(f.View.focusProxy(), Qt::Key_P, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pdf).size() > 0, 20000);
            QTest::qWait(500);
            QProcess text;
            text.start("pdftotext", {pdf, "-"});
            QVERIFY(text.waitForFinished(10000));
            QVERIFY2(text.readAllStandardOutput().contains("PRINT-ME-4711"), how);
            // Named after the page: no folder part, and the version's dot is not taken for an extension.
            QCOMPARE(f.Prompts.PrintedDocName, QStringLiteral("出库单_2026 v1.2.pdf"));
        }
        QVERIFY(f.Prompts.Messages.isEmpty());
    }

    // A file dropped on the page never replaces it (the ERP and what was typed stay); one dropped
    // on the page's own drop area reaches its handler whole, as in a browser.
    void dropsNeverReplaceThePage()
    {
        TTestServer server;
        server.Page("/", "<html><body style='margin:0'><input id='typed'>"
                         "<div id='zone' style='position:absolute; left:0; top:200px; width:400px; height:200px'>drop here</div>"
                         "<script>zone.addEventListener('dragover', function (e) { e.preventDefault(); });"
                         " zone.addEventListener('drop', function (e) { e.preventDefault(); var f = e.dataTransfer.files[0];"
                         " f.text().then(function (t) { window.dropped = f.name + ':' + t; }); });</script></body></html>");
        QTemporaryDir folder;
        const QString path = folder.filePath("盘点.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("COUNT 42\n");
        file.close();

        TFakePrompts prompts;
        TPrinting printing(&prompts, {}, nullptr);
        QWidget frame;
        TErpView view(&prompts, &printing, &frame);
        view.setPage(new TErpPage(QWebEngineProfile::defaultProfile(), &prompts, nullptr, nullptr, {}, &view));
        (new QVBoxLayout(&frame))->addWidget(&view);
        frame.resize(800, 600);
        frame.show();
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.load(QUrl(server.Url()));
        QVERIFY(loaded.wait(20000));
        QTest::qWait(300);  // painted: input before the first paint is dropped
        RunScript(view.page(), "document.getElementById('typed').focus(); 1");
        QTest::keyClicks(view.focusProxy(), "SO-42");
        QTRY_COMPARE_WITH_TIMEOUT(RunScript(view.page(), "document.getElementById('typed').value").toString(), QStringLiteral("SO-42"), 5000);

        // As a person drags: the pointer moves over the page a while before letting go. (A drop
        // right after a single move is taken by Qt 6.8's engine before the page has answered
        // the move, and refused as a drag the page did not want.)
        const auto drop = [&](QPoint at) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path)});
            QDragEnterEvent enter(at - QPoint(30, 0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &enter);
            for (int step = 2; step >= 0; --step) {
                QDragMoveEvent move(at - QPoint(10 * step, 0), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(&view, &move);
                QTest::qWait(50);
            }
            QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &dropped);
        };
        // Beside the drop area: nothing happens to the page.
        QSignalSpy started(view.page(), &QWebEnginePage::loadStarted);
        drop(QPoint(600, 100));
        QVERIFY(!started.wait(1500));
        QCOMPARE(view.url(), QUrl(server.Url()));
        QCOMPARE(RunScript(view.page(), "document.getElementById('typed').value").toString(), QStringLiteral("SO-42"));
        // On it: the page's handler has the file, name and bytes.
        drop(QPoint(100, 300));
        QTRY_COMPARE_WITH_TIMEOUT(RunScript(view.page(), "window.dropped || ''").toString(), QStringLiteral("盘点.txt:COUNT 42\n"), 5000);
        QCOMPARE(view.url(), QUrl(server.Url()));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ErpViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "erp_view_test.moc"
