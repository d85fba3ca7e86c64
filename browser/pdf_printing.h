#pragma once

#include <QByteArray>
#include <QObject>
#include <QPageRanges>
#include <QString>
#include <functional>

class QPrinter;

// Prints a PDF as itself: to a file, its bytes (or the chosen pages of it, by qpdf); to a
// printer, its bytes to the print server through libcups with the copies and pages chosen in
// the dialog, off the UI thread. `ended` gets "" when the job was handed over (or the file
// written), else the reason, on the UI thread, if `context` still lives.
void PrintPdf(const QByteArray& pdf, const QPrinter& printer, QObject* context, std::function<void(const QString& problem)> ended);
