#include "prompt_return.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMouseEvent>
#include <QCursor>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// The view a dialog was asked for: a popup is one itself, the main window holds one.
QWebEngineView* ViewUnder(QWidget* dialog)
{
    QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!owner)
        return nullptr;
    if (auto* view = qobject_cast<QWebEngineView*>(owner))
        return view;
    return owner->findChild<QWebEngineView*>();
}

// Where the pointer is, told to the engine's surface as the pointer coming back: a leave, then a
// move from beside it to there. Both are needed: a move alone to where the engine last saw the
// pointer may go unanswered, and moves without the leave went unanswered under a window manager
// on X; with one move after the leave, the leave's "no link" was the last word on Wayland in some
// runs. False when the pointer is not over the page.
bool TellPointer(QWidget* surface)
{
    const QPoint at = surface->mapFromGlobal(QCursor::pos());
    if (!surface->rect().contains(at))
        return false;
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(surface, &leave);
    for (const QPoint& to : {at + QPoint(1, 0), at}) {
        QMouseEvent move(QEvent::MouseMove, to, surface->mapToGlobal(to), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(surface, &move);
    }
    return true;
}

// The engine may take no notice of the pointer while the page is not active again (the
// window manager's answer to activateWindow() and the engine's to the focus come in their own
// time), and it names a link only when that differs from the last one it named, even while a
// "no link" (the dialog's cover) is still on its way, which then stands over the link. So for
// two seconds the pointer is told again when the surface takes the focus, and every 150 ms
// while the engine's last word is "no link", until the user moves it (a leave told then would
// stand over the real pointer's word). One per surface: the next dialog's starts afresh.
class TPointerRetell : public QObject {
public:
    TPointerRetell(QWidget* surface, QWebEnginePage* page)
        : QObject(surface)
        , FSurface(surface)
    {
        delete surface->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly);
        setObjectName(kName);
        surface->installEventFilter(this);
        connect(page, &QWebEnginePage::linkHovered, this, [this](const QString& url) { FNoLink = url.isEmpty(); });
        auto* again = new QTimer(this);
        connect(again, &QTimer::timeout, this, [this] {
            if (FNoLink)
                TellPointer(FSurface);
        });
        again->start(150);
        QTimer::singleShot(2000, this, &QObject::deleteLater);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            QTimer::singleShot(0, this, [this] { TellPointer(FSurface); });  // after the engine's own
        else if (event->type() == QEvent::MouseMove && event->spontaneous())
            deleteLater();                               // the user moves: the engine hears the pointer itself
        return false;
    }

private:
    static constexpr QLatin1String kName{"pointerRetell"};
    QWidget* FSurface;
    bool FNoLink = true;                                 // no word from the engine yet counts as none
};

void GiveBack(QWebEngineView* view)
{
    if (!view->isVisible() || QApplication::activeModalWidget())
        return;  // another dialog still holds the keyboard
    view->window()->activateWindow();
    view->setFocus(Qt::OtherFocusReason);
    QWidget* surface = view->focusProxy();
    if (!surface || !TellPointer(surface))
        return;
    new TPointerRetell(surface, view->page());
}

} // namespace

TPromptReturn::TPromptReturn(QObject* parent)
    : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool TPromptReturn::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog && dialog->isWindow()) {
            if (QWebEngineView* view = ViewUnder(dialog)) {
                // After the dialog's own event loop has let go.
                QTimer::singleShot(0, view, [view = QPointer<QWebEngineView>(view)] {
                    if (view)
                        GiveBack(view);
                });
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
