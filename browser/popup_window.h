#pragma once

#include <functional>

#include "erp_page.h"
#include "erp_view.h"

// A document popup: a top-level view of its own that behaves as the main view does.
// It shows itself when its page arrives, and deletes itself when closed.
class TPopupWindow : public TErpView {
    Q_OBJECT
public:
    // `makePage` makes the popup's page, owned by the window it is given.
    TPopupWindow(const std::function<TErpPage*(QObject* owner)>& makePage, TPrompts* prompts, const QSize& size);

    TErpPage* Page() const { return FPage; }

    // The popup the page belongs to, if it is one.
    static TPopupWindow* OfPage(QWebEnginePage* page);

    // A popup whose navigation became a download has nothing to show: close it.
    void CloseIfBlank();

private:
    TErpPage* FPage;
    bool FShowedPage = false;
    bool FStarted = false;
};
