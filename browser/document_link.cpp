/*
 * Matches a link URL against substring patterns after lower-casing both, in ASCII only.
 */
#include "document_link.h"

namespace {
// Lower-cases ASCII letters only; everything else stays as it is.
QString AsciiLower(QString text)
{
    for (QChar& c : text)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return text;
}
} // namespace

QStringList DefaultDocumentLinkPatterns()
{
    // "doc" also matches ".docx" and "/document/" paths.
    return {QStringLiteral(".xlsx"), QStringLiteral(".xls"), QStringLiteral("doc"), QStringLiteral(".docx")};
}

bool IsDocumentLink(const QString& linkUrl, const QStringList& patterns)
{
    const QString url = AsciiLower(linkUrl);
    for (const QString& pattern : patterns)
        if (!pattern.isEmpty() && url.contains(AsciiLower(pattern)))
            return true;
    return false;
}
