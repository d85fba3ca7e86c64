// The client's PDF window on a PDF of 200 pages: opened with its first page rendered at the
// window's scale, every page rendered as scrolling to the end asks for them (the window's view
// renders a page when it comes into sight, with the same pdfium call), and scrolled to the end;
// beside poppler (pdftoppm) rendering the same pages at the same scale, in one run. Offscreen
// platform; prints medians of ROUNDS runs.
//
//   pdf_window_bench [ROUNDS]
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "pdf_window.h"
#include "printing.h"
#include "prompts.h"

namespace {
constexpr int kPages = 200;

class TNoPrompts : public TDialogPrompts {};

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

void MakePdf(const QString& path)
{
    QPdfWriter writer(path);
    writer.setTitle(QStringLiteral("Stock list"));
    QPainter painter(&writer);
    for (int page = 1; page <= kPages; ++page) {
        if (page > 1)
            writer.newPage();
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        for (int line = 0; line < 50; ++line)
            painter.drawText(QPointF(400, 400 + line * 250), QStringLiteral("Page %1, line %2: SO-%3 office chair x 12").arg(page).arg(line).arg(100000 + page * 50 + line));
    }
}

double Seconds(const QElapsedTimer& clock)
{
    return clock.nsecsElapsed() / 1e9;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir folder;
    const QString source = folder.filePath("stock.pdf");
    MakePdf(source);
    TNoPrompts prompts;
    TPrinting printing(&prompts, {}, nullptr);
    QList<double> open, scroll, popplerFirst, popplerAll;
    for (int round = 0; round < rounds; ++round) {
        const QString kept = folder.filePath("kept.pdf");
        QFile::copy(source, kept);
        QElapsedTimer clock;
        clock.start();
        auto* window = new TPdfWindow(kept, QStringLiteral("stock.pdf"), QString(), &prompts, &printing);
        window->resize(900, 1000);
        window->show();
        const auto rendered = [&](int page) {
            const QSizeF points = window->Document->pagePointSize(page);
            return window->Document->render(page, QSize(880, int(880 * points.height() / points.width())));
        };
        if (rendered(0).isNull())
            return 1;
        open.append(Seconds(clock));
        if (window->Document->pageCount() != kPages) {
            std::fprintf(stderr, "the window has %d pages\n", window->Document->pageCount());
            return 1;
        }
        clock.restart();
        for (int page = 0; page < kPages; ++page)
            rendered(page);
        QScrollBar* bar = window->View->verticalScrollBar();
        for (int at = 0; at < bar->maximum(); at += window->View->viewport()->height()) {
            bar->setValue(at);
            window->grab();
        }
        scroll.append(Seconds(clock));
        delete window;

        // poppler at the scale the window shows the page (fit to 900 px wide).
        const QString scale = QString::number(900);
        clock.restart();
        QProcess::execute("pdftoppm", {"-f", "1", "-l", "1", "-scale-to-x", scale, "-scale-to-y", "-1", "-png", source, folder.filePath("first")});
        popplerFirst.append(Seconds(clock));
        clock.restart();
        QProcess::execute("pdftoppm", {"-scale-to-x", scale, "-scale-to-y", "-1", "-png", source, folder.filePath("all")});
        popplerAll.append(Seconds(clock));
    }
    std::printf("PDF of %d pages, median of %d rounds\n", kPages, rounds);
    std::printf("open, first page rendered: window %.3f s, pdftoppm first page %.3f s\n", Median(open), Median(popplerFirst));
    std::printf("every page rendered, scrolled to the end: window %.3f s, pdftoppm all pages %.3f s\n", Median(scroll), Median(popplerAll));
    return 0;
}
