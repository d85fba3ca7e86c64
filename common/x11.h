#pragma once

// What the client asks of an X server itself, where Qt's X11 platform does not: nothing is done
// on any other platform (Wayland, offscreen).

class QWindow;
typedef struct xcb_connection_t xcb_connection_t;

// The application's X connection; none unless it runs on X11.
xcb_connection_t* X11Connection();

// Names `window`'s transient parent in its WM_TRANSIENT_FOR, as ICCCM asks of a window that
// belongs to another. Qt writes it for dialogs and tool windows alone, and clears it for other
// kinds each time one is shown: call it after the window is shown.
void WriteTransientFor(QWindow* window);
