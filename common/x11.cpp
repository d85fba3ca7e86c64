/*
 * Reaches the X server directly through the application's XCB connection, which exists only when
 * Qt runs on its X11 platform; each function does nothing when there is none.
 */
#include "x11.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

xcb_connection_t* X11Connection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

void WriteTransientFor(QWindow* window)
{
    xcb_connection_t* connection = X11Connection();
    // Both windows need native handles, or there is no X window id to write or to name.
    if (!connection || !window || !window->handle() || !window->transientParent() || !window->transientParent()->handle())
        return;
    const xcb_window_t parent = xcb_window_t(window->transientParent()->winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                        &parent);
    xcb_flush(connection);
}
