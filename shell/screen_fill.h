#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWidget;

// The main window's restored size, and maximised as asked of the window manager or compositor.
// A terminal's bare X server runs no window manager, and so nobody maximises the main window
// there: it takes its screen's whole geometry itself, before it is first shown (no restored size
// flashes first) and again whenever the screens change (RandR: a resolution set, a monitor
// plugged in or out). Where a window manager runs, or later starts, it maximises the window as
// asked and is left to it; on Wayland and offscreen nothing more is done.
class TScreenFill : public QObject, public QAbstractNativeEventFilter {
public:
    explicit TScreenFill(QWidget* window);
    ~TScreenFill() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // The window on its screen's geometry, unless a window manager runs.
    void Fill();
    void FillSoon();
    // Whether a window manager runs; its window is watched for its end.
    bool FindWindowManager();

    QWidget* FWindow;
    quint32 FCheckAtom = 0;                              // _NET_SUPPORTING_WM_CHECK
    quint32 FWindowManager = 0;                          // the window that names it, once found
};
