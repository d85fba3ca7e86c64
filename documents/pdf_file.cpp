/*
 * Decides from a PDF's raw bytes whether it opens with a print action, tells PDFs apart by MIME
 * type, name or header, and unpacks data: addresses. AsksToPrint tries each /OpenAction key in
 * turn and lets ActionAt turn an indirect reference into the referenced object's text before
 * matching it. The bytes are read as Latin-1, so each byte stays one character and binary streams
 * cannot break the matching.
 */
#include "pdf_file.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {
// How far an action's dictionary may reach from where it starts.
constexpr qsizetype kActionBytes = 4096;

// The action an /OpenAction value names: the value itself, or the object it refers to.
QString ActionAt(const QByteArray& pdf, qsizetype valueAt)
{
    const QString value = QString::fromLatin1(pdf.mid(valueAt, kActionBytes));
    // An indirect value reads as "12 0 R": object 12, generation 0.
    static const QRegularExpression reference(QStringLiteral("^\\s*(\\d+)\\s+(\\d+)\\s+R"));
    const QRegularExpressionMatch match = reference.match(value);
    if (!match.hasMatch())
        return value;
    // For "12 0 R" this looks for "12 0 obj"; needing the start or a space before it keeps "112 0
    // obj" from matching.
    const QRegularExpression object(QStringLiteral("(?:^|\\s)%1\\s+%2\\s+obj\\b").arg(match.captured(1), match.captured(2)));
    const QRegularExpressionMatch found = object.match(QString::fromLatin1(pdf));
    // A reference to an object that is not there gives an empty action, which none of
    // AsksToPrint's patterns accepts.
    if (!found.hasMatch())
        return {};
    const QString body = QString::fromLatin1(pdf.mid(found.capturedEnd(), kActionBytes));
    // With no endobj within reach, indexOf gives -1 and left() keeps all 4096 characters.
    return body.left(body.indexOf(QStringLiteral("endobj")));
}
} // namespace

bool AsksToPrint(const QByteArray& pdf)
{
    // Only the first dictionary, up to its first >>, counts, so /S /Named and /N /Print must sit
    // together in it.
    static const QRegularExpression named(QStringLiteral("^\\s*<<(?:(?!>>).)*/S\\s*/Named(?:(?!>>).)*>>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    // The look-ahead keeps a longer name that starts with /Print from counting as /Print.
    static const QRegularExpression print(QStringLiteral("/N\\s*/Print(?![A-Za-z0-9])"));
    // Inside a PDF string a parenthesis may be escaped, so both print( and print\( count.
    static const QRegularExpression script(QStringLiteral("^\\s*<<.*/S\\s*/JavaScript.*\\bprint\\s*\\\\?\\("),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QByteArray key("/OpenAction");
    // Every /OpenAction in the file is tried, and the first one that asks to print settles it.
    for (qsizetype at = pdf.indexOf(key); at >= 0; at = pdf.indexOf(key, at + key.size())) {
        const QString action = ActionAt(pdf, at + key.size());
        const QRegularExpressionMatch dictionary = named.match(action);
        if ((dictionary.hasMatch() && dictionary.captured().contains(print)) || script.match(action).hasMatch())
            return true;
    }
    return false;
}

bool IsPdf(const QString& mimeType, const QString& fileName)
{
    // An empty or generic octet-stream type says nothing, so the name decides; any other type must
    // be application/pdf.
    if (!mimeType.isEmpty() && mimeType != QLatin1String("application/octet-stream"))
        return mimeType.compare(QLatin1String("application/pdf"), Qt::CaseInsensitive) == 0;
    return fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

bool IsPdfData(const QByteArray& bytes)
{
    // Readers take the header anywhere in the first kilobyte.
    return bytes.left(1024).contains("%PDF-");
}

QByteArray DataUrlBytes(const QString& url, QString* fileName)
{
    const qsizetype comma = url.indexOf(u',');
    if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive) || comma < 0)
        return {};
    // For "data:application/pdf;filename=a%20b.pdf;base64,..." this gives application/pdf,
    // filename=a%20b.pdf and base64, and the name becomes "a b.pdf".
    const QStringList parameters = url.mid(5, comma - 5).split(u';');
    for (const QString& parameter : parameters)
        if (fileName && parameter.startsWith(QLatin1String("filename="), Qt::CaseInsensitive))
            *fileName = QUrl::fromPercentEncoding(parameter.mid(9).toUtf8());
    const QByteArray data = url.mid(comma + 1).toLatin1();
    // Only a last parameter of base64 marks base64. Percent escapes are undone first, since the
    // payload may carry + or / escaped.
    if (parameters.last().compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0)
        return QByteArray::fromBase64(QByteArray::fromPercentEncoding(data));
    return QByteArray::fromPercentEncoding(data);
}
