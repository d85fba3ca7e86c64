#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

// The X server's atom named `name`, or none.
inline xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

// A property of `window`, as bytes; empty when it has none.
inline QByteArray XProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 1 << 16), nullptr);
    QByteArray value = reply ? QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply))
                             : QByteArray();
    free(reply);
    return value;
}

// Where `window`'s content is on the screen of `root` (inside a window manager's frame, if any).
inline QRect XRectOnScreen(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root)
{
    QRect rect;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    xcb_translate_coordinates_reply_t* origin =
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (geometry && origin)
        rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    free(geometry);
    free(origin);
    return rect;
}

// The screen of `root` as it shows now, at its present size (RandR may have changed it).
inline QImage XScreenImage(xcb_connection_t* connection, xcb_window_t root)
{
    QImage image;
    const QRect screen = XRectOnScreen(connection, root, root);
    if (xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, screen.width(), screen.height(), ~0u), nullptr)) {
        image = QImage(xcb_get_image_data(reply), screen.width(), screen.height(), QImage::Format_RGB32).copy();
        free(reply);
    }
    return image;
}

// Asks an X window to close as a window manager's close button does (WM_DELETE_WINDOW); the
// window is its id in decimal, as xdotool gives it. Links xcb. The server's answer is waited for
// before the connection ends: a request flushed on a connection that ends at once can be lost
// on a busy server.
inline void SendDeleteWindow(const QString& window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto atom = [connection](const char* name) { return InternAtom(connection, name); };
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.toUInt();
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent = xcb_send_event_checked(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    if (xcb_generic_error_t* error = xcb_request_check(connection, sent)) {
        qWarning("the close for window %s was refused: X error %d", qPrintable(window), int(error->error_code));
        free(error);
    }
    if (xcb_connection_has_error(connection))
        qWarning("the close for window %s was not sent: no connection to the X server (%d)", qPrintable(window), xcb_connection_has_error(connection));
    xcb_disconnect(connection);
}

// The X id of a client's main window once it is mapped, as xdotool gives it; "" before. That of
// the client `pid` when given (the X server gives a new client the ids a gone one had).
inline QString MainWindowOf(qint64 pid = 0)
{
    QStringList arguments{"search", "--onlyvisible"};
    if (pid > 0)
        arguments << "--pid" << QString::number(pid);
    QProcess search;
    search.start(QStringLiteral("xdotool"), arguments << "--name" << "^QuorvelERP$");
    search.waitForFinished(10000);
    return QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}
