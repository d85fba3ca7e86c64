#include "erp_page.h"

#include <QWebEngineSettings>

TErpPage::TErpPage(QWebEngineProfile* profile, TPopupRequest onPopup, QObject* parent)
    : QWebEnginePage(profile, parent), FOnPopup(std::move(onPopup))
{
    // A file or link dropped on the window must not take the site away.
    settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
}

QWebEnginePage* TErpPage::createWindow(WebWindowType)
{
    return FOnPopup ? FOnPopup() : nullptr;
}
