#include "pdf_printing.h"

#include <QFutureWatcher>
#include <QPrinter>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>
#include <cups/cups.h>

namespace {
constexpr int kQpdfLimitMs = 60000;

struct TPdfJob {
    QByteArray Pdf;
    QString Title;
    QString Printer;                                     // empty: to the file
    QString File;
    QPageRanges Pages;
    int Copies = 1;
    QPrinter::DuplexMode Duplex = QPrinter::DuplexNone;
};

QString WriteFile(const TPdfJob& job)
{
    QSaveFile out(job.File);
    if (job.Pages.isEmpty()) {
        if (!out.open(QIODevice::WriteOnly) || out.write(job.Pdf) != job.Pdf.size() || !out.commit())
            return out.errorString();
        return {};
    }
    // The chosen pages of the PDF itself.
    QTemporaryFile whole;
    if (!whole.open() || whole.write(job.Pdf) != job.Pdf.size() || !whole.flush())
        return whole.errorString();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), whole.fileName(),
                                        job.Pages.toString(), QStringLiteral("--"), job.File});
    if (!qpdf.waitForFinished(kQpdfLimitMs) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0)
        return qpdf.error() == QProcess::FailedToStart ? QStringLiteral("qpdf is missing")
                                                       : QString::fromLocal8Bit(qpdf.readAllStandardError()).trimmed();
    return {};
}

QString SendToPrinter(const TPdfJob& job)
{
    QTemporaryFile file;
    if (!file.open() || file.write(job.Pdf) != job.Pdf.size() || !file.flush())
        return file.errorString();
    cups_option_t* options = nullptr;
    int count = cupsAddOption("copies", QByteArray::number(qMax(1, job.Copies)).constData(), 0, &options);
    if (!job.Pages.isEmpty())
        count = cupsAddOption("page-ranges", job.Pages.toString().toLatin1().constData(), count, &options);
    if (job.Duplex == QPrinter::DuplexLongSide || job.Duplex == QPrinter::DuplexAuto)
        count = cupsAddOption("sides", "two-sided-long-edge", count, &options);
    else if (job.Duplex == QPrinter::DuplexShortSide)
        count = cupsAddOption("sides", "two-sided-short-edge", count, &options);
    const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, job.Printer.toUtf8().constData(), file.fileName().toLocal8Bit().constData(),
                                  job.Title.toUtf8().constData(), count, options);
    cupsFreeOptions(count, options);
    return id > 0 ? QString() : QString::fromUtf8(cupsLastErrorString());
}
} // namespace

void PrintPdf(const QByteArray& pdf, const QPrinter& printer, QObject* context, std::function<void(const QString& problem)> ended)
{
    TPdfJob job;
    job.Pdf = pdf;
    job.Title = printer.docName();
    job.Pages = printer.pageRanges();
    job.Copies = printer.copyCount();
    job.Duplex = printer.duplex();
    if (printer.outputFormat() == QPrinter::PdfFormat)
        job.File = printer.outputFileName();
    else
        job.Printer = printer.printerName();
    // libcups and qpdf block: off the UI thread, the answer back on it while `context` lives.
    auto* watcher = new QFutureWatcher<QString>(context);
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, context, [watcher, ended = std::move(ended)] {
        ended(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([job] { return job.Printer.isEmpty() ? WriteFile(job) : SendToPrinter(job); }));
}
