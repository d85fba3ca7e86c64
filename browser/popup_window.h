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
    TPopupWindow(const std::function<TErpPage*(QObject* owner)>& makePage, TPrompts* prompts, TPrinting* printing, const QSize& size);

    TErpPage* Page() const { return FPage; }

    // The document window the page belongs to, if it is one.
    static TPopupWindow* OfPage(QWebEnginePage* page);

    // A window whose navigation became a download has nothing to show: close it.
    void CloseIfBlank();

    // Makes the window one that says what it is only when something arrives in it (opened
    // empty, or on an address the page made): it shows a page that arrives only if `mayShow`
    // says so (else it goes unseen), and what the site's page writes into it while empty; a PDF
    // frame written into it goes to `pdfWritten` instead; if nothing comes within 10 s it goes
    // unseen, told by `stayedEmpty`. A download that claims it closes it as ever.
    void Judge(std::function<bool(const QUrl& arrived)> mayShow, std::function<void(const QByteArray& pdf, const QString& name)> pdfWritten,
               std::function<void()> stayedEmpty);

private:
    // Shows the window once its page has arrived: the engine's history holds it.
    void ShowIfArrived();
    // An empty judged window: what the opener wrote into it, if anything.
    void LookForWriting();

    TErpPage* FPage;
    QTimer* FArrival;
    bool FShowedPage = false;
    bool FStarted = false;
    bool FCloseAfterPrint = false;
    bool FJudged = false;
    bool FLooking = false;                               // a look into the written page is under way
    bool FTypeAsked = false;                             // a page a print rule names: asked whether it is text (hidden meanwhile)
    int FTicks = 0;
    std::function<bool(const QUrl&)> FMayShow;
    std::function<void(const QByteArray&, const QString&)> FPdfWritten;
    std::function<void()> FStayedEmpty;
};
