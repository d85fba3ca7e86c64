#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

// Loads Qt's own translations (its dialogs' buttons and titles, the engine's texts) for
// `locale`, where the system has them. Nothing changes for English or "C".
void InstallTranslations(QCoreApplication* application, const QLocale& locale);

// The Accept-Language header for `locale`: "zh-CN,zh;q=0.9,en;q=0.8" for zh_CN. Empty for
// "C", which leaves the engine's default.
QString AcceptLanguageFor(const QLocale& locale);
