#pragma once

#include <QWebEnginePage>
#include <functional>

// A page of the ERP site, in the main window or in a document popup. Asking for a new
// window goes to the owner's popup decision; every page reports its links to the owner.
class TErpPage : public QWebEnginePage {
    Q_OBJECT
public:
    using TPopupRequest = std::function<QWebEnginePage*()>;

    TErpPage(QWebEngineProfile* profile, TPopupRequest onPopup, QObject* parent);

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    TPopupRequest FOnPopup;
};
