/*
 * Gives the built-in office-document link patterns and tests a link against a pattern list by
 * case-insensitive substring match.
 */
#include "document_link.h"

#include "address_patterns.h"

QStringList DefaultDocumentLinkPatterns()
{
    return {QStringLiteral(".xlsx"), QStringLiteral(".xls"), QStringLiteral("doc"), QStringLiteral(".docx")};
}

bool IsDocumentLink(const QString& linkUrl, const QStringList& patterns)
{
    return MatchesAnyPattern(linkUrl, patterns);
}
