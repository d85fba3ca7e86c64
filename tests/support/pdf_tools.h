#pragma once

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

// A one-page PDF whose text is `text`.
inline QByteArray TextPdf(const QString& text)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
    painter.drawText(QPointF(200, 600), text);
    painter.end();
    return buffer.data();
}

// What `tool` (poppler's pdftotext, pdfinfo, pdfimages -list...) says of the PDF at `path`.
inline QString PdfTool(const QString& tool, const QString& path)
{
    QProcess process;
    process.start(tool, tool == QStringLiteral("pdftotext") ? QStringList{path, QStringLiteral("-")}
                       : tool == QStringLiteral("pdfimages") ? QStringList{QStringLiteral("-list"), path}
                                                             : QStringList{path});
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The PDF's first page in whole millimetres, as "105x148"; "" when pdfinfo tells none.
inline QString PdfPaper(const QString& path)
{
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(PdfTool(QStringLiteral("pdfinfo"), path));
    if (!size.hasMatch())
        return {};
    return QStringLiteral("%1x%2").arg(qRound(size.captured(1).toDouble() * 25.4 / 72)).arg(qRound(size.captured(2).toDouble() * 25.4 / 72));
}

// Whether the file at `path` holds a whole PDF: its header, and its end marker last (a PDF being
// written has neither yet, or only the first).
inline bool IsWholePdf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return bytes.startsWith("%PDF-") && bytes.right(32).trimmed().endsWith("%%EOF");
}
