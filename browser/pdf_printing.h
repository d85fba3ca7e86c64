#pragma once

#include <QByteArray>
#include <QObject>
#include <QPageRanges>
#include <QString>
#include <functional>

// Writes a PDF as itself to `path`: its bytes, or the chosen `pages` of it (by qpdf), off the UI
// thread. `ended` gets "" when the file is written, else the reason, on the UI thread, if
// `context` still lives.
void WritePdf(const QByteArray& pdf, const QString& path, const QPageRanges& pages, QObject* context,
              std::function<void(const QString& problem)> ended);
