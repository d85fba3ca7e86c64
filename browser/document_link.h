#pragma once

#include <QString>

// Whether a link URL points at an office document: one of ".xlsx", ".xls", "doc", ".docx"
// occurs anywhere in it, ignoring ASCII case. "doc" has no dot on purpose: the site's
// document paths ("/document/...") count too.
bool IsDocumentLink(const QString& linkUrl);
