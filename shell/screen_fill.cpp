#include "screen_fill.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>
#include <xcb/xcb.h>

#include "x11.h"

namespace {

xcb_window_t RootOf(QScreen* screen)
{
    return xcb_window_t(quintptr(QGuiApplication::platformNativeInterface()->nativeResourceForScreen("rootwindow", screen)));
}

// The window that `window`'s _NET_SUPPORTING_WM_CHECK names, or none.
xcb_window_t CheckWindow(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t check)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t named = XCB_WINDOW_NONE;
    if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        std::memcpy(&named, xcb_get_property_value(reply), sizeof named);
    free(reply);
    return named;
}

} // namespace

TScreenFill::TScreenFill(QWidget* window)
    : QObject(window), FWindow(window)
{
    // Its restored size; maximised asked before it is mapped, as every window manager and
    // compositor honours; the screen taken by the window itself where none runs (below).
    window->move(416, 150);
    window->resize(1024, 625);
    window->setWindowState(Qt::WindowMaximized);
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return;
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    FCheckAtom = atom ? atom->atom : 0;
    free(atom);
    if (!FCheckAtom)
        return;

    const auto watch = [this](QScreen* screen) { connect(screen, &QScreen::geometryChanged, this, &TScreenFill::FillSoon); };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        FillSoon();
    });
    // A window whose screen went is moved to another one by Qt first.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &TScreenFill::FillSoon);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &TScreenFill::FillSoon);
    // A window manager that starts (Qt already listens to the root window's properties) or goes.
    qGuiApp->installNativeEventFilter(this);
    Fill();
}

TScreenFill::~TScreenFill()
{
    if (FCheckAtom)
        qGuiApp->removeNativeEventFilter(this);
}

bool TScreenFill::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const int type = event->response_type & ~0x80;
    if ((type == XCB_PROPERTY_NOTIFY && reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == FCheckAtom) ||
        (type == XCB_DESTROY_NOTIFY && FWindowManager && reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == FWindowManager))
        FillSoon();
    return false;
}

void TScreenFill::FillSoon()
{
    // After Qt has taken in the change (a window moved off a screen that went, a new geometry).
    QTimer::singleShot(0, this, &TScreenFill::Fill);
}

void TScreenFill::Fill()
{
    QScreen* screen = FWindow->screen();
    if (!screen || FindWindowManager() || FWindow->geometry() == screen->geometry())
        return;
    // Qt takes a new geometry for the end of being maximised: the window stays maximised, as a
    // window manager that comes later is to find it.
    const Qt::WindowStates states = FWindow->windowState();
    FWindow->setGeometry(screen->geometry());
    FWindow->setWindowState(states);
}

bool TScreenFill::FindWindowManager()
{
    // A window manager names a window of its own on the root window, which names itself again.
    // One that has gone may leave the root's name behind (openbox does), pointing at nothing or
    // at a window that does not name itself: its window's end is what tells that it went.
    xcb_connection_t* connection = X11Connection();
    const xcb_window_t named = CheckWindow(connection, RootOf(FWindow->screen()), FCheckAtom);
    FWindowManager = named != XCB_WINDOW_NONE && CheckWindow(connection, named, FCheckAtom) == named ? named : xcb_window_t(XCB_WINDOW_NONE);
    if (FWindowManager) {
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, FWindowManager, XCB_CW_EVENT_MASK, &mask);
    }
    return FWindowManager != XCB_WINDOW_NONE;
}
