/*
 * Widget tests for TPdfWindow. Each test makes a PDF with QPdfWriter, writes it to a temporary
 * file and drives the window with keys and clicks. TFakePrompts answers the window's questions:
 * the test sets the print-to-file path, page ranges or save path before an action, then reads back
 * what was suggested or shown. When the whole document goes out, the output is compared byte for
 * byte with the source; otherwise the pdftotext and pdfinfo tools check it. The prompts and
 * printing objects live for the whole test object, so a test clears or sets the fields it reads.
 */
#include <QApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "fake_prompts.h"
#include "pdf_window.h"
#include "printing.h"

// The client's PDF window on PDFs of the test's own: what it prints and saves is the PDF itself.
class PdfWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir FFolder;
    // Declared before FPrinting, and members initialise in declaration order, so the pointer
    // FPrinting receives already points at a constructed object.
    TFakePrompts FPrompts;
    TPrinting FPrinting{&FPrompts, {}, nullptr};

    // A PDF of `pages` pages that say "PAGE 1", "PAGE 2"...; with `tail` appended (an action, say).
    QByteArray MakePdf(int pages, const QByteArray& tail = {})
    {
        QByteArray bytes;
        {
            // Leaving this scope destroys the painter and then the writer, which ends painting and
            // finishes the PDF in the buffer before bytes is returned.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            // Expected later as the window title.
            writer.setTitle(QStringLiteral("Picking slip PS-7731"));
            QPainter painter(&writer);
            for (int page = 1; page <= pages; ++page) {
                // The writer starts with one page, so newPage is called only between pages: three
                // pages give exactly three.
                if (page > 1)
                    writer.newPage();
                painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
                painter.drawText(QPointF(500, 1000), QStringLiteral("PAGE %1").arg(page));
            }
        }
        // The tail follows the writer's finished output, outside the PDF it built.
        return bytes + tail;
    }

    // A window on `pdf`, kept in a file as the client keeps it.
    TPdfWindow* Open(const QByteArray& pdf, const QString& path)
    {
        QFile file(path);
        // A failed open or a short write returns nullptr, which callers catch with QVERIFY.
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
            return nullptr;
        file.close();
        // The display name differs from the stored path, and the tests expect it as the suggested
        // save name and as the printed document name.
        auto* window = new TPdfWindow(path, QStringLiteral("拣货单.pdf"), QString(), &FPrompts, &FPrinting);
        window->show();
        return window;
    }

    static QString Text(const QString& path, const QString& tool = QStringLiteral("pdftotext"))
    {
        QProcess process;
        // For pdftotext, "-" as the output file means standard output; pdfinfo takes only the
        // path. A missing tool or a timeout yields empty text.
        process.start(tool, tool == QStringLiteral("pdftotext") ? QStringList{path, QStringLiteral("-")} : QStringList{path});
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private Q_SLOTS:
    void printsThePdfItselfAndItsChosenPages_data()
    {
        QTest::addColumn<QString>("pages");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<QStringList>("left");
        // An empty range means the whole document, which is expected to come out as the original
        // bytes.
        QTest::newRow("all pages: the bytes") << "" << QStringList{"PAGE 1", "PAGE 2", "PAGE 3"} << QStringList{};
        QTest::newRow("page 2") << "2" << QStringList{"PAGE 2"} << QStringList{"PAGE 1", "PAGE 3"};
        QTest::newRow("pages 2 and 3") << "2-3" << QStringList{"PAGE 2", "PAGE 3"} << QStringList{"PAGE 1"};
    }

    void printsThePdfItselfAndItsChosenPages()
    {
        QFETCH(QString, pages);
        QFETCH(QStringList, printed);
        QFETCH(QStringList, left);
        const QByteArray pdf = MakePdf(3);
        std::unique_ptr<TPdfWindow> window(Open(pdf, FFolder.filePath("kept.pdf")));
        QVERIFY(window);
        QCOMPARE(window->Document->pageCount(), 3);
        QCOMPARE(window->windowTitle(), QStringLiteral("Picking slip PS-7731"));
        QCOMPARE(window->View->zoomMode(), QPdfView::ZoomMode::FitToWidth);
        // The fake print dialog answers by printing to this file with these ranges, for example
        // "2-3" for pages 2 and 3.
        FPrompts.PdfPath = FFolder.filePath("printed.pdf");
        FPrompts.PrintPages = QPageRanges::fromString(pages);
        // The folder is shared across rows, so the old output is removed. Otherwise a size above
        // zero could be left over from the previous row.
        QFile::remove(FPrompts.PdfPath);
        QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
        // A written file is not enough; the window must also report that printing has finished.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(FPrompts.PdfPath).size() > 0 && !window->Printing(), 10000);
        if (pages.isEmpty()) {
            QFile out(FPrompts.PdfPath);
            QVERIFY(out.open(QIODevice::ReadOnly));
            QCOMPARE(out.readAll(), pdf);
        }
        const QString text = Text(FPrompts.PdfPath);
        for (const QString& page : printed)
            QVERIFY2(text.contains(page), qPrintable(text));
        for (const QString& page : left)
            QVERIFY2(!text.contains(page), qPrintable(text));
        // pdfinfo's count must equal the pages printed. For "2-3" that is "Pages:", then spaces,
        // then 2.
        QVERIFY(Text(FPrompts.PdfPath, "pdfinfo").contains(QRegularExpression(QStringLiteral("Pages: +%1\n").arg(printed.size()))));
    }

    // Saved whole, with the end message; a place that cannot be written is told, and nothing
    // is left half written.
    void savesTheBytes()
    {
        const QByteArray pdf = MakePdf(2);
        std::unique_ptr<TPdfWindow> window(Open(pdf, FFolder.filePath("kept.pdf")));
        QVERIFY(window);
        FPrompts.Messages.clear();
        // Maps the suggested name into the folder, so "拣货单.pdf" is saved as "saved 拣货单.pdf".
        FPrompts.SavePath = [this](const QString& name) { return FFolder.filePath("saved " + name); };
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(FPrompts.Suggested.last(), QStringLiteral("拣货单.pdf"));
        QFile saved(FFolder.filePath("saved 拣货单.pdf"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), pdf);
        // One message: the end text, a newline, then the saved path.
        QCOMPARE(FPrompts.Messages, QStringList{"文件下载完成\n" + saved.fileName()});

        // A folder cannot be created under /proc, so this save fails, and the message is expected
        // to name x.pdf.
        FPrompts.SavePath = [](const QString&) { return QStringLiteral("/proc/no-such-folder/x.pdf"); };
        QTest::mouseClick(window->SaveButton, Qt::LeftButton);
        // The failure adds one message to the earlier success message.
        QCOMPARE(FPrompts.Messages.size(), 2);
        QVERIFY2(FPrompts.Messages.last().startsWith("文件“x.pdf”保存失败："), qPrintable(FPrompts.Messages.last()));
    }

    // A PDF that asks to be printed as it opens gets the print dialog at once; the file the
    // window kept goes with it.
    void printsAtOnceWhenAskedAndLeavesNoFile()
    {
        FPrompts.PdfPath.clear();  // the dialog is cancelled
        // Cleared so the wait below sees only a name set by this window.
        FPrompts.PrintedDocName.clear();
        const QString kept = FFolder.filePath("asks.pdf");
        // The appended catalog carries a named Print open action, so the print prompt should come
        // with no key press.
        auto* window = Open(MakePdf(1, "\n99 0 obj\n<< /Type /Catalog /OpenAction << /S /Named /N /Print >> >>\nendobj\n"), kept);
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(FPrompts.PrintedDocName, QStringLiteral("拣货单.pdf"), 5000);
        // This is a raw pointer because the window is expected to delete itself on close; the
        // QPointer turns null once it has.
        QPointer<TPdfWindow> open(window);
        window->close();
        QTRY_VERIFY(!open);
        // Closing also removes the file the window was opened on.
        QVERIFY(!QFile::exists(kept));
    }

    void zoomKeys()
    {
        std::unique_ptr<TPdfWindow> window(Open(MakePdf(1), FFolder.filePath("kept.pdf")));
        QVERIFY(window);
        // Ctrl++ leaves fit-to-width for a custom factor, Ctrl+- lowers it, and Ctrl+0 returns to
        // fit-to-width.
        QTest::keyClick(window.get(), Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(window->View->zoomMode(), QPdfView::ZoomMode::Custom);
        const qreal larger = window->View->zoomFactor();
        QTest::keyClick(window.get(), Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(window->View->zoomFactor() < larger);
        QTest::keyClick(window.get(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(window->View->zoomMode(), QPdfView::ZoomMode::FitToWidth);
    }
};

// QTEST_MAIN creates a full QApplication, which the widgets here need.
QTEST_MAIN(PdfWindowTest)
#include "pdf_window_test.moc"
