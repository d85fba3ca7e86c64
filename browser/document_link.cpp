#include "document_link.h"

#include <QStringList>

namespace {
const QString kDocumentExtensions = QStringLiteral(".xlsx,.xls,doc,.docx");

// Lower-cases ASCII letters only; everything else stays as it is.
QString AsciiLower(QString text)
{
    for (QChar& c : text)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return text;
}
} // namespace

bool IsDocumentLink(const QString& linkUrl)
{
    const QString url = AsciiLower(linkUrl);
    for (const QString& extension : kDocumentExtensions.split(u','))
        if (url.contains(AsciiLower(extension)))
            return true;
    return false;
}
