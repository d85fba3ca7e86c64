/*
 * Tests of TDialogPrompts, the real file and print dialogs, and of how a web page's file field
 * reaches the prompts. A dialog runs modally and blocks the call that opened it, so a polling
 * QTimer, started beforehand, finds the active modal dialog, reads or fills its fields and then
 * accepts or rejects it. main points HOME at a temporary folder before QApplication exists, so the
 * Downloads folder and the folder remembered between dialogs resolve inside it. The upload test
 * serves a page with TTestServer and clicks its file field until TFakePrompts records the request.
 */
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QtTest>

#include "erp_page.h"
#include "erp_view.h"
#include "fake_prompts.h"
#include "printing.h"
#include "prompts.h"
#include "run_script.h"
#include "test_server.h"

namespace {

// The home folder of this test run, made before the application reads it.
QTemporaryDir* Home = nullptr;

// Expected folders are built from the temporary home, so InHome("out") matches what the dialog
// reports.
QString InHome(const QString& path) { return QDir(Home->path()).filePath(path); }

void Touch(const QString& path)
{
    // Parent folders are created first, so an empty file can be made at any depth.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failing QVERIFY here returns only from this helper; the calling test goes on after the
    // failure is recorded.
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Answers the next file dialog as a person would: notes the folder it opened in, then chooses
// `path` (cancels when empty).
void AnswerNextFileDialog(QString* openedIn, const QString& path)
{
    // Started before the blocking call, the timer fires every 50 ms until a modal file dialog is
    // up, then deletes itself.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, openedIn, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // deleteLater takes effect only back in the event loop, so the rest of this slot still
        // runs.
        poll->deleteLater();
        *openedIn = dialog->directory().absolutePath();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed into the name field, as a person may type a whole path.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        // Accepting takes the typed path as the choice and closes the dialog, which returns
        // control to the call under test.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    poll->start(50);
}

} // namespace

// Where the file dialogs start, and the site's upload fields.
class PromptsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void uploadsStartWhereSavingDoes()
    {
        TDialogPrompts prompts;
        QString openedIn;
        using U = TPrompts::TUpload;

        // No download folder: home.
        AnswerNextFileDialog(&openedIn, {});
        // A cancel gives an empty list, and with no Downloads folder the dialog opened in home.
        QCOMPARE(prompts.AskUploadPaths(nullptr, U::OneFile), QStringList());
        QCOMPARE(openedIn, Home->path());

        // Then the download folder, and after a choice the folder chosen from.
        QVERIFY(QDir().mkpath(InHome("Downloads")));
        Touch(InHome("docs/invoice.pdf"));
        AnswerNextFileDialog(&openedIn, InHome("docs/invoice.pdf"));
        // Downloads exists now, so the dialog starts there, and choosing from docs makes docs the
        // remembered folder.
        QCOMPARE(prompts.AskUploadPaths(nullptr, U::OneFile), QStringList{InHome("docs/invoice.pdf")});
        QCOMPARE(openedIn, InHome("Downloads"));

        // Set up before out is created; the timer acts only once the dialog shows, and out exists
        // by then.
        AnswerNextFileDialog(&openedIn, InHome("out/report.xlsx"));
        QVERIFY(QDir().mkpath(InHome("out")));
        QCOMPARE(prompts.AskSaveFileName(nullptr, QStringLiteral("report.xlsx")), InHome("out/report.xlsx"));
        // The save dialog starts where the last upload was chosen, so saving and uploading share
        // one remembered folder.
        QCOMPARE(openedIn, InHome("docs"));

        // A cancelled dialog changes nothing.
        AnswerNextFileDialog(&openedIn, {});
        QCOMPARE(prompts.AskUploadPaths(nullptr, U::Files), QStringList());
        // The save moved the folder to out, and a cancelled upload of one file or several leaves
        // it there.
        QCOMPARE(openedIn, InHome("out"));
        AnswerNextFileDialog(&openedIn, {});
        prompts.AskUploadPaths(nullptr, U::OneFile);
        QCOMPARE(openedIn, InHome("out"));
    }

    // "Print to file" offers the folder documents are saved to, the file named after the page.
    void printToFileOffersTheSaveFolder()
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("the print dialog names the file on X11 only: scripts/test provides an X server");
        QVERIFY(QDir().mkpath(InHome("Downloads")));
        const QString current = QDir::currentPath();
        TDialogPrompts prompts;
        QPrinter printer;
        // Spaces and the extra dot are kept: the offered file is this name, unchanged, inside
        // Downloads.
        printer.setDocName(QStringLiteral("出库单 v1.2.pdf"));
        QString offered;
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &offered] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll->deleteLater();
            // The output file field is read before rejecting, so AskPrinter returns false.
            offered = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))->text();
            dialog->reject();
        });
        poll->start(50);
        QVERIFY(!prompts.AskPrinter(nullptr, &printer));
        QCOMPARE(offered, InHome("Downloads/出库单 v1.2.pdf"));
        // Asking must leave the process's current directory as it was.
        QCOMPARE(QDir::currentPath(), current);
    }

    void uploadFieldAsksThroughThePrompts()
    {
        TTestServer server;
        // The field covers the top-left 300x60 pixels, so a click at (100,30) lands on it.
        server.Page("/", R"(<html><body style="margin:0">
            <input id="f" type="file" style="position:absolute;left:0;top:0;width:300px;height:60px">
            </body></html>)");
        Touch(InHome("docs/二〇二六.xlsx"));
        TFakePrompts prompts;
        // The fake answers the next upload with this file, whose name is checked on the page
        // afterwards.
        prompts.UploadPaths = {InHome("docs/二〇二六.xlsx")};
        TPrinting printing(&prompts, {}, nullptr);
        TErpView view(&prompts, &printing);
        auto* page = new TErpPage(QWebEngineProfile::defaultProfile(), &prompts, nullptr, nullptr, {}, &view);
        view.setPage(page);
        view.resize(800, 600);
        view.show();
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.load(QUrl(server.Url()));
        QVERIFY(loaded.wait(20000));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // Clicked until the page, laid out by now, takes the click.
        for (int i = 0; i < 40 && prompts.UploadsAsked.isEmpty(); ++i) {
            // Clicks go to the focus proxy, the widget that takes the view's mouse input.
            QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, QPoint(100, 30));
            QTest::qWait(250);
        }
        QVERIFY(!prompts.UploadsAsked.isEmpty());
        // The field has no multiple attribute, so one file is asked for.
        QCOMPARE(prompts.UploadsAsked.first(), TPrompts::TUpload::OneFile);
        // The chosen file reaches the page asynchronously, so its name is polled for up to 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(RunScript(page, "document.getElementById('f').files.length ? document.getElementById('f').files[0].name : ''").toString(),
                                  QStringLiteral("二〇二六.xlsx"), 5000);
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir home;
    Home = &home;
    // Set before QApplication so home lookups resolve to the temporary folder; XDG_CONFIG_HOME is
    // unset so configuration falls under that home too.
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    // Qt WebEngine needs shared OpenGL contexts, and the attribute must be set before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    PromptsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "prompts_test.moc"
