#pragma once

#include <QFrame>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QWebEngineNotification;
class QWebEngineProfile;

// The site's notifications, shown by the client itself in the main window's lower right corner
// (a workstation or a kiosk may have no notification area): title, text and icon, for a few
// seconds, the newest at the bottom. A click on one brings the window to the front and reaches
// the page's onclick; its × reaches onclose; a window not active asks for attention.
class TNotificationNotices : public QObject {
    Q_OBJECT
public:
    // `bringToFront` raises the window the notices lie on.
    TNotificationNotices(QWidget* window, std::function<void()> bringToFront);

    // Shows the notifications of the pages of `profile` from now on.
    void Present(QWebEngineProfile* profile);
    // The notices shown now, oldest first.
    QList<QFrame*> Shown() const;

    static constexpr int kShownMs = 8000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show(std::unique_ptr<QWebEngineNotification> notification);
    void Remove(QFrame* notice);
    void Place();

    QWidget* FWindow;
    std::function<void()> FBringToFront;
    QList<QPointer<QFrame>> FNotices;
};
