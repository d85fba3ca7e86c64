/*
 * Drives real downloads through the main window: TTestServer serves each route, and TWindowFixture
 * opens the site and supplies prompts. The prompts' SavePath callback chooses where each file
 * goes, and their Messages and Suggested lists record what the client reported and which names it
 * proposed. init builds a fresh temporary folder, server and fixture for each test, and cleanup
 * deletes them, so nothing carries over between tests. Each test starts a download, waits on
 * Messages, then checks the saved bytes, the folder's contents, the progress window and the
 * requests still held.
 */
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest>
#include <sys/mount.h>
#include <unistd.h>

#include "window_fixture.h"

namespace {

using THeaders = QList<QPair<QByteArray, QByteArray>>;

// An attachment disposition makes the response a download; tests pass their own disposition to
// control the suggested name.
THeaders Attachment(const QByteArray& disposition = "attachment; filename=\"data.bin\"")
{
    return {{"Content-Type", "application/octet-stream"}, {"Content-Disposition", disposition}};
}

// Remembers when the progress window shows ('S') and hides ('H').
class TVisibilityLog : public QObject {
public:
    explicit TVisibilityLog(QWidget* watched) { watched->installEventFilter(this); }
    QString Log;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            Log += u'S';
        else if (event->type() == QEvent::Hide)
            Log += u'H';
        // Returning false lets every event through, so logging never changes how the window
        // behaves.
        return false;
    }
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // The marker differs from any content a test expects, even an empty file, so a missing file
    // cannot pass as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void Write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // QVERIFY here returns from this helper only, but the failure is still recorded against the
    // running test.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// The end message: the words, and under them where the file went.
QString Done(const QString& path)
{
    return QStringLiteral("文件下载完成\n") + path;
}

} // namespace

class DownloadTest : public QObject {
    Q_OBJECT

    TTestServer* FServer = nullptr;
    // Created in init and deleted in cleanup, once for each test function.
    TWindowFixture* FFixture = nullptr;
    QTemporaryDir* FDir = nullptr;

    TFrmBrowser& Window() { return *FFixture->Window; }
    TFakePrompts& Prompts() { return FFixture->Prompts; }
    QString Path(const QString& name) const { return FDir->filePath(name); }
    void SaveTo(const QString& path)
    {
        // Every save question gets the same path, whatever name was suggested; tests that need one
        // path per name set SavePath themselves.
        Prompts().SavePath = [path](const QString&) { return path; };
    }
    // The names on the progress window's lines that show.
    QStringList VisibleLines()
    {
        QStringList names;
        // Label1 holds the fixed waiting text; a download's line is recognised by a tooltip that
        // holds its file name.
        for (const QLabel* label : FFixture->Progress.findChildren<QLabel*>())
            if (label != FFixture->Progress.Label1 && label->isVisible() && !label->toolTip().isEmpty())
                names.append(label->toolTip());
        return names;
    }
    // Asks the page to download the URL directly, with no navigation.
    void Start(const QByteArray& route) { Window().Chromium1->page()->download(QUrl(FServer->Url(QString::fromLatin1(route)))); }
    // The requests the profile still holds: one that has ended is to be let go, or the profile
    // and the engine keep it for as long as the client runs.
    qsizetype HeldRequests() { return Window().Chromium1->page()->profile()->findChildren<QWebEngineDownloadRequest*>().size(); }

private Q_SLOTS:
    void init()
    {
        FDir = new QTemporaryDir;
        FServer = new TTestServer;
        FFixture = new TWindowFixture;
        // The server must exist before the fixture opens its site.
        FFixture->OpenSite(*FServer, "<html><body>site</body></html>");
    }
    void cleanup()
    {
        // The fixture goes first, before the server its page was loaded from.
        delete FFixture;
        delete FServer;
        delete FDir;
    }

    void savesWhatWasServed_data()
    {
        QTest::addColumn<qint64>("size");
        // 8 << 20 is 8,388,608 bytes.
        QTest::newRow("8 MB") << (qint64(8) << 20);
        QTest::newRow("empty file") << qint64(0);
    }
    void savesWhatWasServed()
    {
        QFETCH(qint64, size);
        FServer->Route("/file", [size](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Stream(s, size, Attachment()); });
        TVisibilityLog progress(&FFixture->Progress);
        SaveTo(Path("saved.bin"));
        Start("/file");
        QTRY_COMPARE_WITH_TIMEOUT(Prompts().Messages, QStringList{Done(Path("saved.bin"))}, 30000);
        // The body Stream serves is all 'Q' bytes, so the file must match byte for byte.
        QCOMPARE(ReadAll(Path("saved.bin")), QByteArray(size, 'Q'));
        // Only the chosen file remains: no partial or temporary file beside it.
        QCOMPARE(QDir(FDir->path()).entryList(QDir::Files), QStringList{"saved.bin"});
        QVERIFY(FFixture->Progress.isHidden());
        // The window shows while data arrives; an empty file never shows it.
        QCOMPARE(progress.Log.isEmpty(), size == 0);
        if (size > 0)
            QVERIFY(progress.Log.endsWith(u'H'));
        // Retried, since the request may be let go only after the message appears.
        QTRY_COMPARE(HeldRequests(), 0);
    }

    void cancelWritesNothing()
    {
        // No SaveTo here, so the save question gets the fixture's default answer, which this test
        // expects to end the download unsaved.
        FServer->Route("/file", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Stream(s, 1 << 20, Attachment()); });
        TVisibilityLog progress(&FFixture->Progress);
        Start("/file");
        QTRY_COMPARE_WITH_TIMEOUT(Prompts().Suggested.size(), 1, 10000);
        // A second's grace, so a late file, message or show of the window would be caught by the
        // checks below.
        QTest::qWait(1000);
        // Hidden is included so that a dot-prefixed partial file also fails the check.
        QCOMPARE(QDir(FDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(Prompts().Messages, QStringList());
        QCOMPARE(progress.Log, QString());
        QCOMPARE(HeldRequests(), 0);
    }

    void replacesAnExistingFileWithoutAsking()
    {
        // 3 MB of old data under 1 MB of new: an exact match below fails if any of the old tail
        // survives.
        Write(Path("report.xlsx"), QByteArray(3 << 20, 'o'));
        FServer->Route("/file", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Stream(s, 1 << 20, Attachment()); });
        SaveTo(Path("report.xlsx"));
        Start("/file");
        QTRY_COMPARE_WITH_TIMEOUT(Prompts().Messages, QStringList{Done(Path("report.xlsx"))}, 30000);
        QCOMPARE(ReadAll(Path("report.xlsx")), QByteArray(1 << 20, 'Q'));
    }

    void twoDownloadsShareTheWindow()
    {
        // Each download is saved under its own name: which of the two asks first is the engine's affair.
        FServer->Route("/short", [](QTcpSocket* s, const TRecordedRequest&) {
            // 2 MB against 6 MB, so the short download ends first.
            TTestServer::Stream(s, 2 << 20, Attachment("attachment; filename=\"short.bin\""), -1, 100);
        });
        FServer->Route("/long", [](QTcpSocket* s, const TRecordedRequest&) {
            TTestServer::Stream(s, 6 << 20, Attachment("attachment; filename=\"long.bin\""), -1, 100);
        });
        TVisibilityLog progress(&FFixture->Progress);
        // Each file is saved under its suggested name, whichever download asks first.
        Prompts().SavePath = [this](const QString& name) { return Path(name); };
        Start("/short");
        Start("/long");
        // One line each while both run; the first end takes its line, not the window.
        const auto sortedLines = [this] {
            QStringList lines = VisibleLines();
            lines.sort();
            return lines;
        };
        // Sorted, because the order of the lines follows which download asked first.
        QTRY_COMPARE_WITH_TIMEOUT(sortedLines(), (QStringList{"long.bin", "short.bin"}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(Prompts().Messages.size(), 1, 30000);
        QCOMPARE(Prompts().Messages, QStringList{Done(Path("short.bin"))});
        QCOMPARE(VisibleLines(), QStringList{"long.bin"});
        // After the short download ends, only its line goes; the window stays for the long one.
        QVERIFY(FFixture->Progress.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(Prompts().Messages, (QStringList{Done(Path("short.bin")), Done(Path("long.bin"))}), 60000);
        QCOMPARE(ReadAll(Path("short.bin")).size(), 2 << 20);
        QCOMPARE(ReadAll(Path("long.bin")).size(), 6 << 20);
        // Exactly one show and one hide: the window is not hidden between the two downloads.
        QCOMPARE(progress.Log, QStringLiteral("SH"));
    }

    // A slow download of known size and one of unknown size: the name, the bar and the bytes,
    // as the user reads them while data arrives.
    void progressShowsNameBarAndBytes_data()
    {
        QTest::addColumn<bool>("sizeKnown");
        QTest::newRow("size known") << true;
        QTest::newRow("size not known") << false;
    }
    void progressShowsNameBarAndBytes()
    {
        QFETCH(bool, sizeKnown);
        FServer->Route("/file", [sizeKnown](QTcpSocket* s, const TRecordedRequest&) {
            // A non-ASCII name, and sizeKnown decides whether the response states its size.
            TTestServer::Stream(s, 8 << 20, Attachment("attachment; filename=\"2026年11月销售报表.xlsx\""), -1, 150, sizeKnown);
        });
        Prompts().SavePath = [this](const QString& name) { return Path(name); };
        Start("/file");
        TFrmDownLoad& progress = FFixture->Progress;
        QTRY_VERIFY_WITH_TIMEOUT(progress.isVisible(), 10000);
        QCOMPARE(VisibleLines(), QStringList{QStringLiteral("2026年11月销售报表.xlsx")});
        // The last label found is taken as the byte count.
        const QLabel* bytes = progress.findChildren<QLabel*>().last();
        QProgressBar* bar = progress.findChild<QProgressBar*>();
        // Part of the way: 2.0 MB or more of 8.0 MB, the bar at that share.
        const QRegularExpression partWay(sizeKnown ? "^[2-7]\\.\\d MB / 8\\.0 MB$" : "^[2-7]\\.\\d MB$");
        QTRY_VERIFY_WITH_TIMEOUT(partWay.match(bytes->text()).hasMatch(), 20000);
        if (sizeKnown) {
            const double shown = bytes->text().section(' ', 0, 0).toDouble();
            // The bar counts in tenths of a percent: at 4.0 MB shown, 4.0 × 100 / 8 = 50, so a
            // value near 500 is expected, within 5 percent, and its text reads "50%".
            QVERIFY2(qAbs(bar->value() / 10.0 - shown * 100 / 8) <= 5, qPrintable(QString::number(bar->value())));
            QCOMPARE(bar->text(), QStringLiteral("%1%").arg(bar->value() / 10));
        } else {
            // A maximum of 0 puts QProgressBar into its busy display.
            QCOMPARE(bar->maximum(), 0);  // busy
        }
        QTRY_COMPARE_WITH_TIMEOUT(Prompts().Messages, QStringList{Done(Path(QStringLiteral("2026年11月销售报表.xlsx")))}, 30000);
        QVERIFY(progress.isHidden());
    }

    void fullDiskKeepsTheOldFile()
    {
        if (geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root");
        const QString disk = Path("disk");
        QVERIFY(QDir().mkpath(disk));
        // A 1 MB tmpfs cannot hold the 4 MB served below.
        if (mount("tmpfs", disk.toLocal8Bit().constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP(qPrintable(QStringLiteral("this machine does not let root mount a tmpfs: %1").arg(strerror(errno))));
        // Runs on every exit, including a failed check; MNT_DETACH detaches even while files on it
        // are still open.
        const auto unmount = qScopeGuard([&] { umount2(disk.toLocal8Bit().constData(), MNT_DETACH); });
        const QString target = disk + "/report.xlsx";
        Write(target, "previous content");
        FServer->Route("/file", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Stream(s, 4 << 20, Attachment()); });
        SaveTo(target);
        Start("/file");
        QTRY_COMPARE_WITH_TIMEOUT(Prompts().Messages.size(), 1, 30000);
        // The exact failure text, naming the file in quotes.
        QCOMPARE(Prompts().Messages.first(), QStringLiteral("文件“report.xlsx”下载失败：磁盘空间不足。"));
        QCOMPARE(ReadAll(target), QByteArray("previous content"));
        // The old file kept whole, and no partial file left on the small disk.
        QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{"report.xlsx"});
        QVERIFY(FFixture->Progress.isHidden());
    }

    void droppedConnectionIsAFailure()
    {
        FServer->Route("/file", [](QTcpSocket* s, const TRecordedRequest&) {
            TTestServer::Stream(s, 4 << 20, Attachment(), 1 << 20);
        });
        SaveTo(Path("report.xlsx"));
        Start("/file");
        QTRY_COMPARE_WITH_TIMEOUT(Prompts().Messages.size(), 1, 60000);
        QVERIFY2(Prompts().Messages.first().startsWith(QStringLiteral("文件“report.xlsx”下载失败：")),
                 qPrintable(Prompts().Messages.first()));
        // The failed download leaves no file of any kind in the folder.
        QCOMPARE(QDir(FDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(FFixture->Progress.isHidden());
        // The engine tried again by itself, to the same file: one question, one end.
        QVERIFY(FServer->CountOf("/file") > 1);
        QCOMPARE(Prompts().Suggested.size(), 1);
        // Waits out any late second failure report.
        QTest::qWait(2000);
        QCOMPARE(Prompts().Messages.size(), 1);
        QCOMPARE(HeldRequests(), 0);
    }

    void uncreatableFileIsReported()
    {
        FServer->Route("/file", [](QTcpSocket* s, const TRecordedRequest&) { TTestServer::Stream(s, 1 << 20, Attachment()); });
        const QString target = Path("missing-folder/report.xlsx");
        SaveTo(target);
        Start("/file");
        QTRY_COMPARE_WITH_TIMEOUT(Prompts().Messages.size(), 1, 10000);
        // The message holds the path and the system's reason.
        QCOMPARE(Prompts().Messages.first(), QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(target));
        QTest::qWait(1000);
        QCOMPARE(Prompts().Messages.size(), 1);
        // Nothing is created, not even the missing folder.
        QCOMPARE(QDir(FDir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

        // A folder chosen as the file.
        QVERIFY(QDir().mkpath(Path("folder")));
        // An existing folder given as the file to save.
        SaveTo(Path("folder"));
        Start("/file");
        QTRY_COMPARE_WITH_TIMEOUT(Prompts().Messages.size(), 2, 10000);
        QCOMPARE(Prompts().Messages.last(), QStringLiteral("Cannot create file \"%1\". Is a directory").arg(Path("folder")));
        QCOMPARE(QDir(FDir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"folder"});
        // The folder gains no file either.
        QVERIFY(QDir(Path("folder")).isEmpty());

        if (geteuid() == 0)
            return;  // root writes into read-only folders: the missing folder stands for both
        QVERIFY(QDir().mkpath(Path("locked")));
        // Read and enter only: the owner cannot write here.
        QFile::setPermissions(Path("locked"), QFile::ReadOwner | QFile::ExeOwner);
        SaveTo(Path("locked/report.xlsx"));
        Start("/file");
        QTRY_COMPARE_WITH_TIMEOUT(Prompts().Messages.size(), 3, 10000);
        // Only the ending is checked: the system's reason.
        QVERIFY(Prompts().Messages.last().endsWith(QStringLiteral("Permission denied")));
    }

    void suggestedNames_data()
    {
        QTest::addColumn<QByteArray>("disposition");  // of a file the site sends
        QTest::addColumn<QString>("blobName");        // or the download= name of a blob the page makes
        QTest::addColumn<QString>("suggested");
        // filename* carries UTF-8 and wins over the plain filename, so the Unicode name is the one
        // suggested.
        QTest::newRow("Unicode kept") << QByteArray("attachment; filename=\"report.xlsx\"; filename*=UTF-8''"
                                                    + QUrl::toPercentEncoding(QStringLiteral("二〇二六年报表①.xlsx")))
                                      << QString() << QStringLiteral("二〇二六年报表①.xlsx");
        // The leading ".." parts are dropped and the remaining slash becomes '_':
        // "../../etc/evil.xlsx" gives "etc_evil.xlsx".
        QTest::newRow("going up dropped") << QByteArray("attachment; filename=\"../../etc/evil.xlsx\"") << QString()
                                          << QStringLiteral("etc_evil.xlsx");
        QTest::newRow("a party's name with a slash") << QByteArray("attachment; filename*=UTF-8''"
                                                                   + QUrl::toPercentEncoding(QStringLiteral("Labels-Acme/Asia 贸易 Ltd.odt")))
                                                     << QString() << QStringLiteral("Labels-Acme_Asia 贸易 Ltd.odt");
        // Slashes become '_', and the spaces around them stay.
        QTest::newRow("blob named with a slash") << QByteArray() << QStringLiteral("Party / Parties.csv")
                                                 << QStringLiteral("Party _ Parties.csv");
        QTest::newRow("blob named with a backslash") << QByteArray() << QStringLiteral("报表\\2026.xlsx")
                                                     << QStringLiteral("报表_2026.xlsx");
    }
    void suggestedNames()
    {
        QFETCH(QByteArray, disposition);
        QFETCH(QString, blobName);
        QFETCH(QString, suggested);
        Prompts().SavePath = [this](const QString& name) { return Path(name); };
        // With no blob name the file comes from the server; otherwise the page builds a blob and
        // clicks a link to it.
        if (blobName.isEmpty()) {
            FServer->Route("/file", [disposition](QTcpSocket* s, const TRecordedRequest&) {
                TTestServer::Stream(s, 10, Attachment(disposition));
            });
            // A navigation, not download(): the page itself meets the attachment response.
            Window().Chromium1->load(QUrl(FServer->Url("/file")));
        } else {
            Window().Chromium1->page()->runJavaScript(
                QStringLiteral("var a = document.createElement('a'); a.href = URL.createObjectURL(new Blob(['QQQQQQQQQQ']));"
                               " a.download = '%1'; document.body.appendChild(a); a.click(); URL.revokeObjectURL(a.href);")
                    .arg(QString(blobName).replace("\\", "\\\\")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(Prompts().Messages, QStringList{Done(Path(suggested))}, 10000);
        // Exactly one name suggested, and it is the sanitised one.
        QCOMPARE(Prompts().Suggested, QStringList{suggested});
        // Saved under the whole name.
        QCOMPARE(ReadAll(Path(suggested)), QByteArray(10, 'Q'));
    }

    void progressWindow()
    {
        TFrmDownLoad& progress = FFixture->Progress;
        QCOMPARE(progress.windowTitle(), QStringLiteral("下载进度"));
        const Qt::WindowFlags flags = progress.windowFlags();
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(flags & Qt::CustomizeWindowHint);
        // None of the close, minimise, maximise or system-menu buttons.
        QVERIFY(!(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint)));
        QCOMPARE(progress.Label1->text(), QStringLiteral("正在下载，请稍等......"));

        // Centred on the main window the first time, and keeping its place after.
        Window().setWindowState(Qt::WindowNoState);
        // A fixed geometry, so the main window's centre is known when the progress window is
        // placed over it.
        Window().setGeometry(100, 100, 800, 600);
        progress.ShowOver(&Window());
        const QRect main = Window().frameGeometry();
        const QPoint centred = progress.pos();
        // Within the frame the window manager adds once it shows, and a pixel of rounding.
        const QSize frame = progress.frameGeometry().size() - progress.size();
        // Allowed off-centre by half the frame's width or height, plus a pixel.
        QVERIFY(qAbs(centred.x() + progress.frameGeometry().width() / 2 - main.center().x()) <= frame.width() / 2 + 1);
        QVERIFY(qAbs(centred.y() + progress.frameGeometry().height() / 2 - main.center().y()) <= frame.height() / 2 + 1);
        progress.hide();
        Window().move(300, 200);
        progress.ShowOver(&Window());
        // Shown again after the main window moved to (300, 200), it stays where it was first
        // placed.
        QCOMPARE(progress.pos(), centred);
        // The main window's own: kept above it by whatever manages the windows.
        QCOMPARE(progress.windowHandle()->transientParent(), Window().windowHandle());

        // The title bar cannot close it; the program can.
        QCloseEvent fromUser;
        // Marked spontaneous so the event looks like the user's title-bar close; notify delivers
        // it straight to the window.
        QSpontaneKeyEvent::setSpontaneous(&fromUser);
        qApp->notify(&progress, &fromUser);
        // The event is ignored, so the close is refused.
        QVERIFY(!fromUser.isAccepted());
        QVERIFY(progress.isVisible());
    }

    void sizesForPeople()
    {
        QCOMPARE(FormatSize(0), QStringLiteral("0 B"));
        QCOMPARE(FormatSize(1023), QStringLiteral("1023 B"));
        // The unit changes at 1024: 1023 stays in bytes, 1024 becomes 1.0 KB.
        QCOMPARE(FormatSize(1024), QStringLiteral("1.0 KB"));
        // 3,355,443 / 1,048,576 = 3.1999…, shown to one decimal as 3.2 MB.
        QCOMPARE(FormatSize(3355443), QStringLiteral("3.2 MB"));
        QCOMPARE(FormatSize(qint64(8) << 20), QStringLiteral("8.0 MB"));
        // 3 << 29 = 1,610,612,736 bytes = 1.5 × 1,073,741,824.
        QCOMPARE(FormatSize(qint64(3) << 29), QStringLiteral("1.5 GB"));
    }
};

// QTEST_MAIN rather than the GUI-less form, since these tests show widgets and windows.
QTEST_MAIN(DownloadTest)
#include "download_test.moc"
