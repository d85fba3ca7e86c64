#pragma once

#include <QString>
#include <QStringList>

// The office-document link patterns the client is built with unless the operator chooses
// others: ".xlsx", ".xls", "doc", ".docx". "doc" has no dot on purpose: the site's document
// paths ("/document/...") count too.
QStringList DefaultDocumentLinkPatterns();

// Whether a link URL points at an office document: one of `patterns` occurs anywhere in it,
// ignoring ASCII case.
bool IsDocumentLink(const QString& linkUrl, const QStringList& patterns = DefaultDocumentLinkPatterns());
