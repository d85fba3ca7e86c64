#pragma once

#include <QByteArray>
#include <QPageRanges>
#include <QString>

// Writes a PDF as itself to `path`: its bytes, or the chosen `pages` of it (by qpdf). Blocks
// (qpdf, the disk): call it off the UI thread. Returns "" when the file is written, else why not.
QString WritePdf(const QByteArray& pdf, const QString& path, const QPageRanges& pages);
