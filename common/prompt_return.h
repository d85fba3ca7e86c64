#pragma once

#include <QObject>

// When one of the client's dialogs closes (a message, the save dialog, the print dialog, the
// site's alert), the page under it takes the keyboard back, and the engine learns again where
// the pointer is. A window manager may leave the focus nowhere after a dialog (a bare X server
// leaves it on the root window), and F5 or Ctrl+F would do nothing until the user clicked into
// the page. And the dialog's cover made the engine think the pointer left the link under it:
// it would say so only when the next press came there, just after that click had asked for
// its window, so that a click on a document link without moving would open nothing. Watches
// the whole application; one per main window.
class TPromptReturn : public QObject {
    Q_OBJECT
public:
    explicit TPromptReturn(QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
