#include "popup_window.h"

TPopupWindow::TPopupWindow(const std::function<TErpPage*(QObject* owner)>& makePage, TPrompts* prompts, const QSize& size)
    : TErpView(prompts), FPage(makePage(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setPage(FPage);
    resize(size);
    connect(FPage, &QWebEnginePage::loadFinished, this, [this](bool ok) { FShowedPage = FShowedPage || ok; });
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
