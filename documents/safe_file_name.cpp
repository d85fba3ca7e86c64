#include "safe_file_name.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringDecoder>

namespace {

constexpr qsizetype kMaxNameBytes = 255;

// Raw bytes the engine took for Latin-1, when they are a GB18030 name.
QString RepairCharset(const QString& name)
{
    for (QChar c : name)
        if (c.unicode() > 0xFF)
            return name;
    const QByteArray bytes = name.toLatin1();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString asUtf8 = utf8.decode(bytes);  // decodes only when made a string
    if (!utf8.hasError())
        return name;
    QStringDecoder gb18030("GB18030");
    if (!gb18030.isValid())
        return name;
    const QString decoded = gb18030.decode(bytes);
    return gb18030.hasError() ? name : decoded;
}

// What stands between folder separators ("/" or "\\") joined by "_", so that a name that holds
// one ("Acme/Asia Ltd.odt") keeps all of it; parts of dots alone ("..") go.
QString JoinParts(QString name)
{
    name.replace(u'\\', u'/');
    QStringList parts;
    for (const QString& part : name.split(u'/'))
        if (!part.trimmed().isEmpty() && !QString(part).remove(u'.').trimmed().isEmpty())
            parts.append(part);
    return parts.join(u'_');
}

// Unsafe characters replaced, no leading or trailing dots and spaces.
QString CleanPart(const QString& name)
{
    QString clean;
    clean.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char32_t c = name.at(i).isHighSurrogate() && i + 1 < name.size()
                               ? QChar::surrogateToUcs4(name.at(i), name.at(i + 1))
                               : name.at(i).unicode();
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:  // a lone half of a pair
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            clean += u'_';
            break;
        default:
            clean += name.mid(i, width);
        }
        i += width - 1;
    }
    qsizetype start = 0;
    while (start < clean.size() && (clean.at(start) == u'.' || clean.at(start).isSpace()))
        ++start;
    qsizetype end = clean.size();
    while (end > start && (clean.at(end - 1) == u'.' || clean.at(end - 1).isSpace()))
        --end;
    return clean.mid(start, end - start);
}

// `text` cut to at most `bytes` bytes of UTF-8, at a character's edge.
QString CutToBytes(const QString& text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const qsizetype size = text.mid(i, width).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        i += width;
    }
    return text.left(i);
}

} // namespace

QString SafeFileName(const QString& suggested, const QUrl& url, const QString& mimeType)
{
    QString name = CleanPart(JoinParts(RepairCharset(suggested)));
    if (name.isEmpty())
        name = CleanPart(url.fileName());
    if (name.isEmpty())
        name = QStringLiteral("download");

    QString suffix = QFileInfo(name).suffix();
    if (suffix.isEmpty() && !mimeType.isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
        // A generic binary type says nothing about what the file is.
        if (type.isValid() && type.name() != QLatin1String("application/octet-stream") && !type.preferredSuffix().isEmpty()) {
            suffix = type.preferredSuffix();
            name += u'.' + suffix;
        }
    }

    if (name.toUtf8().size() <= kMaxNameBytes)
        return name;
    // Shortened before the extension, so the file still opens with the right program.
    const QString extension = suffix.isEmpty() ? QString() : u'.' + suffix;
    if (extension.toUtf8().size() >= kMaxNameBytes / 2)
        return CutToBytes(name, kMaxNameBytes);
    const QString base = name.left(name.size() - extension.size());
    return CutToBytes(base, kMaxNameBytes - extension.toUtf8().size()) + extension;
}
