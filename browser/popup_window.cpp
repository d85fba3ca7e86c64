#include "popup_window.h"

#include <QTimer>

namespace {
constexpr int kStartLimitMs = 3000;
}

TPopupWindow::TPopupWindow(const std::function<TErpPage*(QObject* owner)>& makePage, TPrompts* prompts, const QSize& size)
    : TErpView(prompts), FPage(makePage(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setPage(FPage);
    resize(size);
    // Shown once a page arrives (its navigation commits), not when the navigation starts: a
    // document the site sends as a download never shows a window, however long the site takes
    // to make it, and neither does a navigation the engine refuses (a data: URL, say).
    connect(FPage, &QWebEnginePage::urlChanged, this, [this] {
        if (isHidden())
            show();
    });
    // A window with nothing to show goes away unseen: its navigation never started, or it ended
    // without a page and no download claimed the window.
    QTimer::singleShot(kStartLimitMs, this, [this] {
        if (isHidden() && !FStarted)
            deleteLater();
    });
    connect(FPage, &QWebEnginePage::loadStarted, this, [this] { FStarted = true; });
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        FShowedPage = FShowedPage || ok;
        QTimer::singleShot(kStartLimitMs, this, [this] {
            if (isHidden())
                deleteLater();
        });
    });
    connect(FPage, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
    connect(FPage, &QWebEnginePage::titleChanged, this, &QWidget::setWindowTitle);
}

TPopupWindow* TPopupWindow::OfPage(QWebEnginePage* page)
{
    return page ? qobject_cast<TPopupWindow*>(page->parent()) : nullptr;
}

void TPopupWindow::CloseIfBlank()
{
    if (!FShowedPage)
        close();
}
