#include "popup_window.h"

#include <QPointer>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "accessibility.h"
#include "pdf_file.h"
#include "printing.h"

namespace {
constexpr int kStartLimitMs = 3000;
constexpr int kArrivalPollMs = 30;
constexpr int kJudgeLimitMs = 10000;
constexpr int kTicksPerLook = 8;                         // a look into an empty window every 240 ms

// What the opener wrote into an empty window: "pdf DATA-URL" for a PDF frame, "written" for
// anything else, "" for nothing.
const QString kWritingScript = QStringLiteral(
    "(function () { var f = document.querySelector('iframe[src^=\"data:application/pdf\"],"
    " embed[src^=\"data:application/pdf\"], object[data^=\"data:application/pdf\"]');"
    " if (f) return 'pdf ' + (f.src || f.data);"
    " var b = document.body; return b && (b.childElementCount > 0 || b.textContent.trim()) ? 'written' : ''; })()");
} // namespace

TPopupWindow::TPopupWindow(const std::function<TErpPage*(QObject* owner)>& makePage, TPrompts* prompts, TPrinting* printing,
                           const QSize& size)
    // A window of its own, with a parent that is never shown: the keys its page does not take
    // come back through the view's parent.
    : TErpView(prompts, printing, new QWidget), FPage(makePage(this))
{
    setWindowFlag(Qt::Window);
    connect(this, &QObject::destroyed, parentWidget(), &QObject::deleteLater);
    setAttribute(Qt::WA_DeleteOnClose);
    setPage(FPage);
    resize(size);
    // Shown once a page arrives (its navigation commits), not when the navigation starts: a
    // document the site sends as a download never shows a window, however long the site takes
    // to make it, and neither does a navigation the engine refuses (a data: URL, say). The
    // address the page reports is no sign of that: a window a script opens reports the address
    // it is going to at once. The history is: it holds committed pages only.
    FArrival = new QTimer(this);
    connect(FArrival, &QTimer::timeout, this, &TPopupWindow::ShowIfArrived);
    FArrival->start(kArrivalPollMs);
    // A window with nothing to show goes away unseen: its navigation never started, or it ended
    // without a page and no download claimed the window.
    QTimer::singleShot(kStartLimitMs, this, [this] {
        if (isHidden() && !FStarted && !FJudged)
            deleteLater();
    });
    connect(FPage, &QWebEnginePage::loadStarted, this, [this] { FStarted = true; });
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        FShowedPage = FShowedPage || ok;
        ShowIfArrived();
        QTimer::singleShot(kStartLimitMs, this, [this] {
            if (isHidden() && !FJudged && !FTypeAsked)
                deleteLater();
        });
    });
    // A print view closes itself right after asking to print: it goes once printing is over.
    // The engine hands the print request on a turn of the event loop later than the close.
    connect(FPage, &QWebEnginePage::windowCloseRequested, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (Printing())
                FCloseAfterPrint = true;
            else
                close();
        });
    });
    connect(this, &TErpView::PrintingEnded, this, [this] {
        if (FCloseAfterPrint)
            close();
    });
    connect(FPage, &QWebEnginePage::titleChanged, this, &QWidget::setWindowTitle);
    // A document that stopped answering comes back on its own; F6 reaches the notice that says so.
    connect(this, &TErpView::StuckPageEnded, this, &QWebEngineView::reload);
    LetKeyboardReachNotices(this, this);

    // A print view asks to print and to close in its load handler. The engine keeps a print asked
    // for while the page loads until the load is over, and drops it when the page has asked to
    // close meanwhile: the close waits for the rest of the load, so the print goes first.
    QWebEngineScript closeAfterLoad;
    closeAfterLoad.setName(QStringLiteral("close-after-load"));
    closeAfterLoad.setInjectionPoint(QWebEngineScript::DocumentCreation);
    closeAfterLoad.setWorldId(QWebEngineScript::MainWorld);
    closeAfterLoad.setRunsOnSubFrames(false);
    closeAfterLoad.setSourceCode(QStringLiteral(
        "(function () { var close = window.close;"
        " window.close = function () { var w = this; setTimeout(function () { close.call(w); }, 0); }; })();"));
    FPage->scripts().insert(closeAfterLoad);
}

void TPopupWindow::ShowIfArrived()
{
    if (!isHidden())
        return;
    const QUrl arrived = FPage->history()->currentItem().url();
    if (arrived.isEmpty() || arrived.scheme() == QLatin1String("about")) {
        if (FJudged && ++FTicks % kTicksPerLook == 0)
            LookForWriting();
        return;
    }
    FArrival->stop();
    if (FTypeAsked)
        return;  // arrived again (its load ended) while the page is asked, or taken as a download
    if (FJudged && !FMayShow(arrived)) {
        close();
        return;
    }
    // A document a print rule names that the engine shows as text (a label report the site sends
    // as text/plain) is downloaded instead, to be printed as it is; the download closes the window.
    if (!ClientPrinting()->QueueFor(arrived.toString()).isEmpty()) {
        FTypeAsked = true;
        FPage->runJavaScript(QStringLiteral("document.contentType"), [window = QPointer(this), arrived](const QVariant& type) {
            if (!window)
                return;
            if (type.toString() != QLatin1String("text/plain"))
                return window->show();
            // The window stays, hidden, until the download claims it: the engine's download
            // request must find its page (Qt 6.4's QWebEngineDownloadRequest::page() crashes on
            // a download whose page has gone). Shown as it is if none comes.
            window->FPage->download(arrived);
            QTimer::singleShot(kJudgeLimitMs, window, [window] {
                if (window->isHidden())
                    window->show();
            });
        });
        return;
    }
    show();
}

void TPopupWindow::Judge(std::function<bool(const QUrl&)> mayShow, std::function<void(const QByteArray&, const QString&)> pdfWritten,
                         std::function<void()> stayedEmpty)
{
    FJudged = true;
    FMayShow = std::move(mayShow);
    FPdfWritten = std::move(pdfWritten);
    FStayedEmpty = std::move(stayedEmpty);
    QTimer::singleShot(kJudgeLimitMs, this, [this] {
        if (!isHidden() || !FArrival->isActive())
            return;
        FStayedEmpty();
        close();
    });
}

void TPopupWindow::LookForWriting()
{
    if (FLooking)
        return;
    FLooking = true;
    FPage->runJavaScript(kWritingScript, [window = QPointer<TPopupWindow>(this)](const QVariant& result) {
        if (!window || !window->isHidden())
            return;
        window->FLooking = false;
        const QString written = result.toString();
        if (written.startsWith(QLatin1String("pdf "))) {
            window->FArrival->stop();
            QString name;
            const QByteArray pdf = DataUrlBytes(written.mid(4), &name);
            window->FPdfWritten(pdf, name);
            window->close();
        } else if (written == QLatin1String("written")) {
            window->FArrival->stop();
            window->show();
        }
    });
}

TPopupWindow* TPopupWindow::OfPage(QWebEnginePage* page)
{
    return page ? qobject_cast<TPopupWindow*>(page->parent()) : nullptr;
}

void TPopupWindow::CloseIfBlank()
{
    if (!FShowedPage || isHidden())
        close();
}
