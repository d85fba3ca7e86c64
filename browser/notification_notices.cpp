/*
 * Shows a web page's notifications as small frames stacked in the lower right corner of a window,
 * instead of handing them to the system. Present routes a profile's notifications to Show, which
 * builds one notice per notification, keeps it in FNotices and removes it on a click, on its ×,
 * when the page closes it, or after kShownMs. Remove and each resize of the window call Place,
 * which restacks the notices that remain, the newest at the bottom. Each notice owns its
 * QWebEngineNotification, so both go together.
 */
#include "notification_notices.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineNotification>
#include <QWebEngineProfile>

#include "accessibility.h"

namespace {
// Used both as each notice's fixed width and to find its left edge in Place.
constexpr int kWidth = 340;
constexpr int kMargin = 24;  // clear of the page's scroll bar

// One notice: a click anywhere but its × is a click on the notification.
class TNotice : public QFrame {
public:
    std::function<void()> Clicked;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a left-button release that ends inside the frame counts, so dragging off the notice
        // before releasing cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && Clicked)
            Clicked();
    }
};
} // namespace

TNotificationNotices::TNotificationNotices(QWidget* window, std::function<void()> bringToFront)
    : QObject(window), FWindow(window), FBringToFront(std::move(bringToFront))
{
    // Resizes of the window reach eventFilter, which keeps the notices in its corner.
    window->installEventFilter(this);
}

void TNotificationNotices::Present(QWebEngineProfile* profile)
{
    profile->setNotificationPresenter(
        [notices = QPointer(this)](std::unique_ptr<QWebEngineNotification> notification) {
            // The presenter can outlive this object; the QPointer turns later notifications into
            // no-ops.
            if (notices)
                notices->Show(std::move(notification));
        });
}

QList<QFrame*> TNotificationNotices::Shown() const
{
    QList<QFrame*> shown;
    // Notices already deleted leave null pointers behind, which are skipped.
    for (const QPointer<QFrame>& notice : FNotices)
        if (notice)
            shown.append(notice);
    return shown;
}

void TNotificationNotices::Show(std::unique_ptr<QWebEngineNotification> notification)
{
    // A notification with the tag of one shown replaces it.
    for (QFrame* shown : Shown())
        if (auto* old = shown->findChild<QWebEngineNotification*>(); old && old->matches(notification.get()))
            Remove(shown);

    auto* notice = new TNotice;
    notice->setParent(FWindow);
    notice->setObjectName(QStringLiteral("notificationNotice"));
    SetNoticeRole(notice);
    notice->setFrameShape(QFrame::StyledPanel);
    notice->setAutoFillBackground(true);
    notice->setBackgroundRole(QPalette::Base);
    notice->setCursor(Qt::PointingHandCursor);
    // The notice now owns the notification, so it is deleted with the notice and stays findable
    // for the replacement check above.
    QWebEngineNotification* shown = notification.release();
    shown->setParent(notice);

    auto* row = new QHBoxLayout(notice);
    if (!shown->icon().isNull()) {
        auto* icon = new QLabel;
        icon->setPixmap(QPixmap::fromImage(shown->icon().scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        icon->setAlignment(Qt::AlignTop);
        row->addWidget(icon);
    }
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(shown->title());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    auto* body = new QLabel(shown->message());
    body->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(body);
    row->addLayout(texts, 1);
    auto* close = new QToolButton;
    close->setText(QStringLiteral("×"));
    close->setAutoRaise(true);
    close->setObjectName(QStringLiteral("closeNotification"));
    close->setAccessibleName(QStringLiteral("关闭通知"));
    row->addWidget(close, 0, Qt::AlignTop);

    notice->Clicked = [this, notice, shown] {
        shown->click();
        FBringToFront();
        Remove(notice);
    };
    connect(close, &QToolButton::clicked, notice, [this, notice, shown] {
        shown->close();
        Remove(notice);
    });
    // The page closed it, or it went away with its page.
    connect(shown, &QWebEngineNotification::closed, notice, [this, notice] { Remove(notice); });
    // With the notice as context, the timer is cancelled when the notice is deleted.
    QTimer::singleShot(kShownMs, notice, [this, notice] { Remove(notice); });

    notice->setFixedWidth(kWidth);
    // Width is fixed first so adjustSize computes the height of the wrapped title and text at 340
    // pixels.
    notice->adjustSize();
    FNotices.append(notice);
    Place();
    notice->show();
    notice->raise();
    AnnounceNotice(notice, shown->title() + QStringLiteral("：") + shown->message());
    shown->show();
    if (!FWindow->isActiveWindow())
        QApplication::alert(FWindow);
}

void TNotificationNotices::Remove(QFrame* notice)
{
    FNotices.removeAll(notice);
    notice->hide();
    // Deferred, since Remove is often called from inside the notice's own click or signal handler.
    notice->deleteLater();
    Place();
}

void TNotificationNotices::Place()
{
    FNotices.removeAll(nullptr);
    // With a 800×600 window, a notice 80 high goes to x = 800 − 340 − 24 = 436 and y = 576 − 80 =
    // 496; the next one up ends at 576 − 88 = 488.
    int bottom = FWindow->height() - kMargin;
    for (qsizetype i = FNotices.size() - 1; i >= 0; --i) {
        QFrame* notice = FNotices.at(i);
        notice->move(FWindow->width() - kWidth - kMargin, bottom - notice->height());
        notice->raise();
        bottom -= notice->height() + 8;
    }
}

bool TNotificationNotices::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FWindow && event->type() == QEvent::Resize)
        Place();
    // The resize goes on to the window as usual.
    return QObject::eventFilter(watched, event);
}
