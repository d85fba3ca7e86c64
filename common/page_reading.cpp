#include "page_reading.h"

#include <QAccessible>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>
#include <utility>

namespace {

// The page's document in a view's tree (the view, its input widget, the document).
QAccessibleInterface* WebDocument(QAccessibleInterface* node, int depth = 0)
{
    if (!node || depth > 3)
        return nullptr;
    if (node->role() == QAccessible::WebDocument)
        return node;
    for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface* found = WebDocument(node->child(i), depth + 1))
            return found;
    return nullptr;
}

// What has the focus in the page whose view's input widget `source` is (the page's own focused
// object, else its document); none when `source` is no such widget.
QAccessibleInterface* FocusInPage(QAccessibleInterface* source)
{
    auto* input = source ? qobject_cast<QWidget*>(source->object()) : nullptr;
    auto* view = input ? qobject_cast<QWebEngineView*>(input->parentWidget()) : nullptr;
    if (!view || view->focusProxy() != input)
        return nullptr;
    QAccessibleInterface* document = WebDocument(source);
    QAccessibleInterface* inside = document ? document->focusChild() : nullptr;
    return inside ? inside : document;
}

// What Qt's AT-SPI bridge is told, in the order a screen reader reads it. The engine tells of a
// field's caret before the field's focus (Chromium's order); Orca then moves to the field on the
// caret, silently, and its focus that follows changes nothing, so the field is never spoken.
// A caret move in an object that has not had the focus waits for it: the focus, when it comes,
// tells where the caret is, and the wait ends unsaid; one that no focus follows (a page's script
// moving a caret elsewhere) is told as the turn of the event loop ends.
class TEventOrder {
public:
    static void Install() { Self().FNext = QAccessible::installUpdateHandler(&TEventOrder::Update); }

private:
    static TEventOrder& Self()
    {
        static TEventOrder order;
        return order;
    }

    static void Update(QAccessibleEvent* event)
    {
        TEventOrder& self = Self();
        if (event->type() == QAccessible::TextCaretMoved) {
            QAccessibleInterface* source = event->accessibleInterface();
            if (source && QAccessible::uniqueId(source) != self.FFocus) {
                if (self.FHeld.isEmpty())
                    QTimer::singleShot(0, [] { Self().Release(); });
                self.FHeld.insert(QAccessible::uniqueId(source), static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
                return;
            }
        } else if (event->type() == QAccessible::Focus) {
            // Qt gives the keyboard to a page's view as its window comes back (a dialog closed,
            // F6 back to the page), and tells of the view's input widget, which a screen reader
            // passes over: it is told of what has the focus in the page.
            if (QAccessibleInterface* inPage = FocusInPage(event->accessibleInterface())) {
                QAccessibleEvent inside(inPage, QAccessible::Focus);
                return Update(&inside);
            }
            if (QAccessibleInterface* source = event->accessibleInterface()) {
                self.FFocus = QAccessible::uniqueId(source);
                self.FHeld.remove(self.FFocus);
            }
        }
        self.Pass(event);
    }

    void Release()
    {
        const QHash<QAccessible::Id, int> held = std::exchange(FHeld, {});
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            if (QAccessibleInterface* source = QAccessible::accessibleInterface(it.key()); source && source->isValid()) {
                QAccessibleTextCursorEvent event(source, it.value());
                Pass(&event);
            }
    }

    void Pass(QAccessibleEvent* event)
    {
        if (FNext)
            FNext(event);
        else if (QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration(); integration && integration->accessibility())
            integration->accessibility()->notifyAccessibilityUpdate(event);
    }

    QAccessible::UpdateHandler FNext = nullptr;
    QAccessible::Id FFocus = 0;
    QHash<QAccessible::Id, int> FHeld;                   // held caret moves: where each caret is
};

// Whether the keys go to the page in `view`.
bool HasKeyboard(const QWebEngineView* view)
{
    const QWidget* input = view->focusProxy() ? view->focusProxy() : view;
    return view->isActiveWindow() && input->hasFocus();
}

// Gives the loaded page's document the screen reader's focus once the engine's tree has it
// (named with the page's title; a page with none, at the last try) and the view has the keyboard
// (the main window shows its view after the load), trying every 100 ms for 3 s.
void TellPageLoaded(const QPointer<QWebEngineView>& view, int triesLeft = 30)
{
    if (!view || !QAccessible::isActive())
        return;
    QAccessibleInterface* document = WebDocument(QAccessible::queryAccessibleInterface(view));
    const bool inTree = document && (document->text(QAccessible::Name) == view->title() || triesLeft == 0);
    if (!inTree || !HasKeyboard(view)) {
        if (triesLeft > 0)
            QTimer::singleShot(100, view, [view, triesLeft] { TellPageLoaded(view, triesLeft - 1); });
        return;
    }
    if (QAccessibleInterface* inside = document->focusChild(); inside && inside != document)
        return;
    // Told as a move from the view to the page: a screen reader that took the engine's own focus
    // of the page while its predecessor was gone (Orca 43 then says nothing) hears it now.
    QAccessibleEvent onView(view, QAccessible::Focus);
    QAccessible::updateAccessibility(&onView);
    const QAccessible::Id page = QAccessible::uniqueId(document);
    QTimer::singleShot(300, view, [view, page] {
        QAccessibleInterface* document = QAccessible::accessibleInterface(page);
        if (!view || !document || !document->isValid() || !HasKeyboard(view))
            return;
        if (QAccessibleInterface* inside = document->focusChild(); inside && inside != document)
            return;
        QAccessibleEvent event(document, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    });
}

} // namespace

void OrderEventsForScreenReaders()
{
    TEventOrder::Install();
}

void TellPageLoads(QWebEngineView* view)
{
    // The page's objects go as the next one loads: the reader's focus waits on the view itself,
    // which it passes over in silence. Orca 43 says nothing of a new focus whose predecessor has
    // gone (it fails on the gone object), so the next page would not be read.
    QObject::connect(view, &QWebEngineView::loadStarted, view, [view] {
        if (QAccessible::isActive() && HasKeyboard(view)) {
            QAccessibleEvent event(view, QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
    });
    QObject::connect(view, &QWebEngineView::loadFinished, view, [view](bool ok) {
        if (ok)
            QTimer::singleShot(0, view, [view = QPointer(view)] { TellPageLoaded(view); });
    });
}
