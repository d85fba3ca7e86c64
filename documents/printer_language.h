#pragma once

#include <QByteArray>
#include <QString>

// The languages label and receipt printers speak, which such a printer takes as they are.
enum class TPrinterLanguage {
    None,
    Zpl,     // Zebra's ZPL: ^XA ... ^XZ
    Epl,     // Zebra's EPL2: an N line, then commands, then a P line
    Tspl,    // TSC's TSPL: SIZE / GAP ... PRINT
    EscPos,  // receipt printers' ESC/POS
};

// The printer language `document` is written in, judged by its content (never its name): a
// document in none of them, a PDF or a page among them, gives None.
TPrinterLanguage PrinterLanguageOf(const QByteArray& document);

// "ZPL", "EPL", "TSPL", "ESC/POS"; "" for None.
QString PrinterLanguageName(TPrinterLanguage language);
