#include "fonts.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QStringList>

QFont ChineseFont(int pixelSize, bool bold)
{
    // The desktop's text size against the usual 9 points, as the desktop has it when first asked
    // (the client's own font replaces it later).
    static const qreal desktopScale = [] {
        const qreal size = QFontInfo(QGuiApplication::font()).pointSizeF();
        return size > 0 ? size / 9.0 : 1.0;
    }();
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    // Points, not pixels: the desktop's text scaling (its dots per inch) reaches them too.
    font.setPointSizeF(pixelSize * 0.75 * desktopScale);
    font.setBold(bold);
    return font;
}
