#pragma once

#include <functional>

#include "erp_page.h"
#include "erp_view.h"

class QTimer;

// A document window: a top-level view of its own that behaves as the main view does.
// It shows itself when its page arrives, and deletes itself when closed.
class TPopupWindow : public TErpView {
    Q_OBJECT
public:
    // `makePage` makes the window's page, owned by the window it is given.
    TPopupWindow(const std::function<TErpPage*(QObject* owner)>& makePage, TPrompts* prompts, const QSize& size);

    TErpPage* Page() const { return FPage; }

    // The document window the page belongs to, if it is one.
    static TPopupWindow* OfPage(QWebEnginePage* page);

    // A window whose navigation became a download has nothing to show: close it.
    void CloseIfBlank();

private:
    // Shows the window once its page has arrived: the engine's history holds it.
    void ShowIfArrived();

    TErpPage* FPage;
    QTimer* FArrival;
    bool FShowedPage = false;
    bool FStarted = false;
    bool FCloseAfterPrint = false;
};
