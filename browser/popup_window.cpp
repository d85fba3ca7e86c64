#include "popup_window.h"

TPopupWindow::TPopupWindow(QWebEngineProfile* profile, TErpPage::TPopupRequest onPopup, const QSize& size)
    : FPage(new TErpPage(profile, std::move(onPopup), this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setPage(FPage);
    TErpPage::ApplyViewPolicy(this);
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
