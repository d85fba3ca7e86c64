/*
 * Checks that the client's dialogs and the site's language follow the staff's locale. For the
 * dialogs, the test binary runs itself again as a child with --print-dialog-texts under a chosen
 * LANG on the offscreen platform. The child shows the real dialogs, prints their texts one per
 * line, and the parent compares those lines with the expected list. Two other tests check the
 * Accept-Language header built from a locale, and that every request except the sign-in carries
 * it, with the page's navigator.language matching.
 */
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include "languages.h"
#include "run_script.h"
#include "window_fixture.h"

namespace {

// In a child process under the LANG given: the texts of the client's own message box, a site
// confirm and the save dialog, one per line, as the real dialogs show them.
int PrintDialogTexts()
{
    // The parent removes LC_ALL, LC_MESSAGES and LANGUAGE, so the system locale here comes from
    // LANG alone.
    InstallTranslations(qApp, QLocale::system());
    TDialogPrompts prompts;
    QStringList lines;
    // The box is read from the top-level widgets after this call returns, so it adds two lines,
    // its title and its OK text, only if it is still alive then.
    prompts.ShowMessage(nullptr, QStringLiteral("文件下载完成"));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w))
            lines << box->windowTitle() << box->button(QMessageBox::Ok)->text();

    // Modal dialogs: read and cancelled as soon as they are up.
    QTimer poll;
    // AskConfirm and AskSaveFileName do not return while their dialog is up, so this 50 ms timer,
    // firing inside their loops, is what reads and dismisses each dialog.
    QObject::connect(&poll, &QTimer::timeout, [&lines] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Four lines in this order: title, text, OK, Cancel; the expected lists depend on it.
            lines << box->windowTitle() << box->text() << box->button(QMessageBox::Ok)->text()
                  << box->button(QMessageBox::Cancel)->text();
            box->button(QMessageBox::Cancel)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            lines << dialog->windowTitle();
            dialog->reject();
        }
    });
    poll.start(50);
    // The poll clicked Cancel, so this line is always "cancelled" when the confirm box was seen.
    lines << (prompts.AskConfirm(nullptr, QStringLiteral("删除这张单据？")) ? "confirmed" : "cancelled");
    // Its result is ignored: only the dialog's title, recorded by the poll before reject(),
    // matters.
    prompts.AskSaveFileName(nullptr, QStringLiteral("报表.xlsx"));
    std::puts(lines.join(u'\n').toUtf8().constData());
    return 0;
}

} // namespace

// A workstation in the staff's language: Qt's dialogs, the site's languages.
class LanguageTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // In both rows the title and the confirm text stay as the client sets them; only Qt's button
    // texts and the save dialog's title change with LANG.
    void dialogsFollowTheLocale_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("zh_CN") << "zh_CN.UTF-8"
                               << QStringList{"提示", "确定", "提示", "删除这张单据？", "确定", "取消", "cancelled", "另存为"};
        QTest::newRow("C") << "C.UTF-8" << QStringList{"提示", "OK", "提示", "删除这张单据？", "OK", "Cancel", "cancelled", "Save As"};
    }
    void dialogsFollowTheLocale()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, texts);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("LC_ALL");
        environment.remove("LC_MESSAGES");
        environment.remove("LANGUAGE");
        environment.insert("LANG", lang);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--print-dialog-texts"});
        // A child left blocked in a dialog the poll did not recognise fails here after 30 s.
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u'\n'), texts);
    }

    void acceptLanguages_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("header");
        // The region's tag comes first, its base language at 0.9 and English at 0.8; en_US needs
        // no third entry, and C gives an empty header.
        QTest::newRow("zh_CN") << "zh_CN" << "zh-CN,zh;q=0.9,en;q=0.8";
        QTest::newRow("zh_TW") << "zh_TW" << "zh-TW,zh;q=0.9,en;q=0.8";
        QTest::newRow("en_US") << "en_US" << "en-US,en;q=0.9";
        QTest::newRow("C") << "C" << "";
    }
    void acceptLanguages()
    {
        QFETCH(QString, locale);
        QFETCH(QString, header);
        QCOMPARE(AcceptLanguageFor(QLocale(locale)), header);
    }

    void siteIsAskedInTheStaffsLanguage()
    {
        TTestServer server;
        TWindowFixture f;
        server.Route("/login_mac", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Respond(s, 302, {}, {{"Location", "/"}}); });
        server.Page("/", "<html><body>site</body></html>");
        auto setup = f.Setup(server.Url());
        setup.Locale = QLocale(QStringLiteral("zh_CN"));
        auto& window = f.Open(setup);
        QTRY_COMPARE_WITH_TIMEOUT(server.CountOf("/"), 1, 15000);
        for (const auto& request : server.Requests) {
            if (request.Path == "/login_mac") {
                // The sign-in keeps exactly its own headers.
                QByteArrayList names;
                for (const auto& header : request.Headers)
                    names << header.first;
                // Both the names and their order must match exactly, so any header added to the
                // sign-in, Accept-Language included, fails here.
                QCOMPARE(names, (QByteArrayList{"Host", "Accept", "User-Agent", "Content-Type", "Connection"}));
            } else {
                QCOMPARE(request.Header("Accept-Language"), QByteArray("zh-CN,zh;q=0.9,en;q=0.8"));
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(window.Chromium1->isVisible(), 10000);
        QCOMPARE(RunScript(window.Chromium1->page(), "navigator.language").toString(), QStringLiteral("zh-CN"));
    }
};

// Qt::AA_ShareOpenGLContexts must be set before QApplication exists for Qt WebEngine widgets; the
// child mode is checked before qExec so QTest never sees that argument.
int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc == 2 && QByteArray(argv[1]) == "--print-dialog-texts")
        return PrintDialogTexts();
    LanguageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "language_test.moc"
