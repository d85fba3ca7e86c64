#include "printer_language.h"

#include <QList>
#include <QRegularExpression>

namespace {
constexpr char kEsc = 0x1b;
constexpr char kGs = 0x1d;

QByteArray Command(char prefix, char name)
{
    return QByteArray(1, prefix) + name;
}

// The document's text lines without the byte-order mark, blank lines and line ends.
QList<QByteArray> Lines(const QByteArray& document)
{
    QByteArray text = document;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QList<QByteArray> lines;
    for (const QByteArray& line : text.split('\n'))
        if (const QByteArray trimmed = line.trimmed(); !trimmed.isEmpty())
            lines.append(trimmed);
    return lines;
}

// Text a person could have written: no control bytes but the line's and the tab.
bool IsText(const QByteArray& document)
{
    for (const char c : document)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t')
            return false;
    return true;
}

bool IsZpl(const QList<QByteArray>& lines)
{
    // Formats start with ^XA and end with ^XZ; ~ commands (downloads, settings) may come first.
    if (lines.isEmpty() || !(lines.first().startsWith("^XA") || lines.first().startsWith('~')) || !lines.last().endsWith("^XZ"))
        return false;
    const QByteArray all = lines.join('\n');
    return all.contains("^XA") && all.indexOf("^XA") < all.lastIndexOf("^XZ");
}

bool IsEpl(const QList<QByteArray>& lines)
{
    // A label clears the image buffer (N), draws, and prints (P count[,copies]).
    static const QRegularExpression command(QStringLiteral("^([qQSDRABbXIO][0-9A-Za-z,\"]|Z[TB]|L[OEWS]|G[WGK])"));
    static const QRegularExpression print(QStringLiteral("^P[0-9]+(,[0-9]+)?$"));
    if (lines.size() < 3 || lines.first() != "N" || !command.match(QString::fromLatin1(lines.at(1))).hasMatch())
        return false;
    for (const QByteArray& line : lines)
        if (print.match(QString::fromLatin1(line)).hasMatch())
            return true;
    return false;
}

bool IsTspl(const QList<QByteArray>& lines)
{
    // The label's size and gap first, a PRINT at the end.
    static const QRegularExpression setup(QStringLiteral("^(SIZE|GAP|BLINE) +[0-9.]"));
    static const QRegularExpression print(QStringLiteral("^PRINT +[0-9]+(,[0-9]+)?$"));
    if (lines.size() < 2 || !setup.match(QString::fromLatin1(lines.first())).hasMatch())
        return false;
    for (const QByteArray& line : lines)
        if (print.match(QString::fromLatin1(line)).hasMatch())
            return true;
    return false;
}

bool IsEscPos(const QByteArray& document)
{
    // Initialised first, as receipts are; or commands from the first byte on and a cut, a feed
    // or the drawer's kick among them. ESC E and ESC % start PCL and PJL, not a receipt.
    if (document.startsWith(Command(kEsc, '@')))
        return true;
    if (document.size() < 2 || (document.at(0) != kEsc && document.at(0) != kGs) || document.startsWith(Command(kEsc, 'E')) ||
        document.startsWith(Command(kEsc, '%')))
        return false;
    return document.contains(Command(kGs, 'V')) || document.contains(Command(kEsc, 'p')) || document.contains(Command(kEsc, 'd'));
}
} // namespace

TPrinterLanguage PrinterLanguageOf(const QByteArray& document)
{
    if (IsEscPos(document))
        return TPrinterLanguage::EscPos;
    // The label languages are text; a label's binary graphics come inside as hexadecimal text.
    if (!IsText(document))
        return TPrinterLanguage::None;
    const QList<QByteArray> lines = Lines(document);
    if (IsZpl(lines))
        return TPrinterLanguage::Zpl;
    if (IsEpl(lines))
        return TPrinterLanguage::Epl;
    if (IsTspl(lines))
        return TPrinterLanguage::Tspl;
    return TPrinterLanguage::None;
}

QString PrinterLanguageName(TPrinterLanguage language)
{
    switch (language) {
    case TPrinterLanguage::Zpl:
        return QStringLiteral("ZPL");
    case TPrinterLanguage::Epl:
        return QStringLiteral("EPL");
    case TPrinterLanguage::Tspl:
        return QStringLiteral("TSPL");
    case TPrinterLanguage::EscPos:
        return QStringLiteral("ESC/POS");
    case TPrinterLanguage::None:
        break;
    }
    return {};
}
