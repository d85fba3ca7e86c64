#include "idle_watch.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPushButton>
#include <cmath>

#include "idle_notice.h"
#include "prompts.h"

namespace {
constexpr int kCountdownTickMs = 200;
constexpr int kClosingTickMs = 50;

// Closes the client's dialogs as cancelled: a dialog waiting for its answer returns "cancelled"
// to the handler that opened it.
void CloseDialogs()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (!dialog || !dialog->isVisible())
            continue;
        dialog->reject();
        if (dialog->testAttribute(Qt::WA_DeleteOnClose))
            dialog->deleteLater();
    }
}
} // namespace

bool IsUserInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        // From the window system, not made by the client or the engine.
        return event->spontaneous();
    case QEvent::InputMethod:
        // An input method sends its text directly; keys it takes never become key events.
        return true;
    default:
        return false;
    }
}

QString DescribeIdleTime(std::chrono::seconds time)
{
    const auto seconds = time.count();
    if (seconds % 3600 == 0)
        return QStringLiteral("%1 h").arg(seconds / 3600);
    if (seconds % 60 == 0)
        return QStringLiteral("%1 min").arg(seconds / 60);
    return QStringLiteral("%1 s").arg(seconds);
}

TIdleWatch::TIdleWatch(std::chrono::milliseconds idle, std::chrono::milliseconds countdown, TPrompts* prompts, QWidget* front)
    : QObject(front), FIdle(idle), FCountdown(countdown), FPrompts(prompts), FFront(front)
{
    qApp->installEventFilter(this);
    connect(&FTimer, &QTimer::timeout, this, &TIdleWatch::Tick);
    Watch();
}

TIdleWatch::~TIdleWatch()
{
    delete FNotice;
}

TIdleNotice* TIdleWatch::Notice() const
{
    return FNotice && FNotice->isVisible() ? FNotice.data() : nullptr;
}

bool TIdleWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (IsUserInput(event)) {
        FSinceInput.restart();
        // The person is back: the countdown ends (once the dialogs close it is too late).
        if (FState == TState::Counting || FState == TState::Holding)
            Watch();
    }
    return QObject::eventFilter(watched, event);
}

void TIdleWatch::Watch()
{
    FState = TState::Watching;
    if (FNotice)
        FNotice->hide();
    FSinceInput.restart();
    FTimer.setSingleShot(true);
    FTimer.start(FIdle);
}

void TIdleWatch::Count()
{
    FState = TState::Counting;
    FCountdownEnd.setRemainingTime(FCountdown);
    FTimer.setSingleShot(false);
    FTimer.start(kCountdownTickMs);
    Tick();
}

void TIdleWatch::Tick()
{
    switch (FState) {
    case TState::Watching: {
        // Input came meanwhile: the idle time counts from the last.
        const auto since = std::chrono::milliseconds(FSinceInput.elapsed());
        if (since < FIdle)
            FTimer.start(FIdle - since);
        else
            Count();
        return;
    }
    case TState::Counting: {
        const qint64 left = FCountdownEnd.remainingTime();
        if (left > 0) {
            Show(QStringLiteral("%1 秒后将返回首页，未保存的内容将丢失。").arg(std::ceil(left / 1000.0)));
            return;
        }
        if (const QString hold = FHold(); !hold.isEmpty()) {
            FState = TState::Holding;
            Show(hold);
            return;
        }
        FState = TState::Closing;
        if (FNotice)
            FNotice->hide();
        FTimer.start(kClosingTickMs);
        CloseDialogs();
        return;
    }
    case TState::Holding:
        // The work has ended: count again, so that its end is seen before the reset.
        if (FHold().isEmpty())
            Count();
        return;
    case TState::Closing:
        // A handler whose dialog was closed may still be returning, or open the next one.
        if (FPrompts && FPrompts->Waiting()) {
            CloseDialogs();
            return;
        }
        Watch();
        emit ResetDue();
        return;
    }
}

void TIdleWatch::Show(const QString& text)
{
    if (!FNotice) {
        FNotice = new TIdleNotice;
        connect(FNotice->KeepUsing, &QPushButton::clicked, this, &TIdleWatch::Watch);
    }
    QWidget* host = QApplication::activeModalWidget();
    if (!host)
        host = QApplication::activeWindow();
    if (!host || host == FNotice)
        host = FFront;
    FNotice->ShowOver(host, text);
}
