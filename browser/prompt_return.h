#pragma once

#include <QObject>

// When one of the client's dialogs closes (a message, the save dialog, the print dialog, the
// site's alert), the page under it takes the keyboard back: a window manager may leave the
// focus nowhere after a dialog (a bare X server leaves it on the root window), and F5 or
// Ctrl+F would do nothing until the user clicked into the page. Watches the whole
// application; one per main window.
class TPromptReturn : public QObject {
    Q_OBJECT
public:
    explicit TPromptReturn(QObject* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
