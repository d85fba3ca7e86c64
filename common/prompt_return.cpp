#include "prompt_return.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMouseEvent>
#include <QCursor>
#include <QPointer>
#include <QTimer>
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

void GiveBack(QWebEngineView* view)
{
    if (!view->isVisible() || QApplication::activeModalWidget())
        return;  // another dialog still holds the keyboard
    view->window()->activateWindow();
    view->setFocus(Qt::OtherFocusReason);
    // Where the pointer is, told to the engine's surface as a move to the same place.
    QWidget* surface = view->focusProxy();
    const QPoint at = surface ? surface->mapFromGlobal(QCursor::pos()) : QPoint();
    if (!surface || !surface->rect().contains(at))
        return;
    QMouseEvent move(QEvent::MouseMove, at, QCursor::pos(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &move);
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
