/*
 * Derives two language settings from one QLocale: Qt's own translation catalogues for the
 * interface, and the Accept-Language header sent to the site.
 */
#include "languages.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

void InstallTranslations(QCoreApplication* application, const QLocale& locale)
{
    if (locale.language() == QLocale::C || locale.language() == QLocale::English)
        return;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString& catalogue : {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")}) {
        // The translator is parented to the application, so once installed it lives as long as the
        // application does, and one that fails to load is deleted at once.
        auto* translator = new QTranslator(application);
        if (translator->load(locale, catalogue, QStringLiteral("_"), folder))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}

QString AcceptLanguageFor(const QLocale& locale)
{
    if (locale.language() == QLocale::C)
        return {};
    const QString tag = locale.name().replace(u'_', u'-');  // "zh-CN"
    const QString language = tag.section(u'-', 0, 0);      // "zh"
    QStringList languages{tag};
    // For zh_CN this gives "zh-CN,zh;q=0.9,en;q=0.8". For en_US it gives "en-US,en;q=0.9", with no
    // second en entry.
    if (language != tag)
        languages.append(language + QStringLiteral(";q=0.9"));
    if (language != QLatin1String("en"))
        languages.append(QStringLiteral("en;q=0.8"));
    return languages.join(u',');
}
