#include "address_patterns.h"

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

bool MatchesAnyPattern(const QString& address, const QStringList& patterns)
{
    const QString lowered = AsciiLower(address);
    for (const QString& pattern : patterns)
        if (!pattern.isEmpty() && lowered.contains(AsciiLower(pattern)))
            return true;
    return false;
}
