/*
 * Saves a PDF's bytes to a file on a worker thread, either whole or cut down to chosen pages by
 * running qpdf. WritePdf copies the inputs into a job, runs WriteFile through QtConcurrent, and a
 * QFutureWatcher delivers its error text, empty on success, back on the context's thread.
 */
#include "pdf_printing.h"

#include <QFutureWatcher>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// qpdf that runs longer than a minute counts as failed.
constexpr int kQpdfLimitMs = 60000;

struct TPdfJob {
    QByteArray Pdf;
    QString File;
    QPageRanges Pages;
};

// Returns an empty string on success, otherwise a message for the user.
QString WriteFile(const TPdfJob& job)
{
    QSaveFile out(job.File);
    if (job.Pages.isEmpty()) {
        // QSaveFile replaces the target only on commit, so a failed write leaves any earlier file
        // intact.
        if (!out.open(QIODevice::WriteOnly) || out.write(job.Pdf) != job.Pdf.size() || !out.commit())
            return out.errorString();
        return {};
    }
    // The chosen pages of the PDF itself.
    QTemporaryFile whole;
    // Flushed so qpdf, a separate process, reads the complete bytes.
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

} // namespace

void WritePdf(const QByteArray& pdf, const QString& path, const QPageRanges& pages, QObject* context,
              std::function<void(const QString& problem)> ended)
{
    TPdfJob job;
    job.Pdf = pdf;
    job.File = path;
    job.Pages = pages;
    // qpdf and the disk may take a while: off the UI thread, the answer back on it while `context` lives.
    auto* watcher = new QFutureWatcher<QString>(context);
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, context, [watcher, ended = std::move(ended)] {
        ended(watcher->result());
        watcher->deleteLater();
    });
    // The job is copied into the task, so the worker never touches the caller's data.
    watcher->setFuture(QtConcurrent::run([job] { return WriteFile(job); }));
}
