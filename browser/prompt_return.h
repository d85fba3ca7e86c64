#pragma once

#include <QObject>

// When one of the client's dialogs closes (a message, the save dialog, the print dialog, the
// site's alert), the page under it takes the keyboard back, and the engine is told again where
// the pointer is. A window manager may leave the focus nowhere after a dialog (a bare X server
// leaves it on the root window), and the dialog's cover made the engine report that the
// pointer left the link under it: a click on that link without moving must count as the
// first one did. Watches the whole application; one per main window.
class TPromptReturn : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
