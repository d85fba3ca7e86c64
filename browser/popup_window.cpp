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
    // Shown once its page starts loading: a window whose navigation the engine refuses (a
    // data: URL, say) never appears, and goes away unseen.
    connect(FPage, &QWebEnginePage::loadStarted, this, [this] {
        if (isHidden())
            show();
    });
    QTimer::singleShot(kStartLimitMs, this, [this] {
        if (isHidden())
            deleteLater();
    });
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
