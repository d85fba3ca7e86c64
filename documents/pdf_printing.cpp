/*
 * Writes a PDF to a path: the whole file through a save file that replaces the target only on
 * commit, or just the chosen pages, by running qpdf on a temporary copy.
 */
#include "pdf_printing.h"

#include <QProcess>
#include <QSaveFile>
#include <QTemporaryFile>

namespace {
constexpr int kQpdfLimitMs = 60000;
} // namespace

QString WritePdf(const QByteArray& pdf, const QString& path, const QPageRanges& pages)
{
    QSaveFile out(path);
    if (pages.isEmpty()) {
        if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.commit())
            return out.errorString();
        return {};
    }
    // The chosen pages of the PDF itself.
    QTemporaryFile whole;
    // Flushed so that qpdf reads every byte; the temporary file stays until the function returns,
    // after qpdf has finished.
    if (!whole.open() || whole.write(pdf) != pdf.size() || !whole.flush())
        return whole.errorString();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), whole.fileName(), pages.toString(),
                                        QStringLiteral("--"), path});
    // Waits at most 60 s; a timeout, a crash or a non-zero exit returns qpdf's error output.
    if (!qpdf.waitForFinished(kQpdfLimitMs) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0)
        return qpdf.error() == QProcess::FailedToStart ? QStringLiteral("qpdf is missing")
                                                       : QString::fromLocal8Bit(qpdf.readAllStandardError()).trimmed();
    return {};
}
