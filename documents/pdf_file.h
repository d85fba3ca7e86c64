#pragma once

#include <QByteArray>
#include <QString>

// Whether a PDF asks to be printed as it opens: an /OpenAction in it names the Print action
// (a named action, or a script that calls print()), as pdfmake's print() and jsPDF's
// autoPrint() write it. Read from the bytes: Qt PDF does not expose the document's catalogue.
bool AsksToPrint(const QByteArray& pdf);

// Whether a download is a PDF, by its MIME type or else by its name.
bool IsPdf(const QString& mimeType, const QString& fileName);

// Whether bytes are a PDF, by the header PDF readers look for.
bool IsPdfData(const QByteArray& bytes);

// The bytes a data: address holds (base64 or percent-encoded), and the file name it carries
// as a "filename=" parameter (jsPDF writes one), if any. Empty when it is no data: address.
QByteArray DataUrlBytes(const QString& url, QString* fileName = nullptr);
