/*
 * Checks each page's renderer by sending it a trivial script every second and counting the time it
 * goes unanswered. Long enough silence shows a THangNotice over the page's view. A static
 * page-to-watch map lets the view find a page's watch (OfPage) when its renderer goes. Renderers a
 * watch killed are kept by process id for a while, so EndedAsStuck can tell the kill from a crash.
 * Tick adds silence, shows the notice and, after the reload time, kills the renderer with SIGKILL.
 * An answer, or the renderer ending, resets the counters and hides the notice, while 等待 pushes the
 * next notice one more notice time away.
 */
#include "hang_watch.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "accessibility.h"
#include "erp_page.h"
#include "event_log.h"
#include "fonts.h"

namespace {
constexpr int kAskEveryMs = 1000;
// A tick that came late (the client itself held up: a loaded machine, a stopped process) counts
// for no more than this: the page is not blamed for the client's own wait.
constexpr qint64 kLongestTickMs = 2 * kAskEveryMs;
// Questions a stuck renderer has not answered are kept by the engine: a bound on them.
constexpr int kMostOutstanding = 64;
// How long the renderers a watch ended are remembered, for each page they held to know why it went.
constexpr int kRememberEndedMs = 30000;

QHash<const QWebEnginePage*, THangWatch*>& Watches()
{
    // A function-local static shared by every watch in the process.
    static QHash<const QWebEnginePage*, THangWatch*> watches;
    return watches;
}

QSet<qint64>& EndedRenderers()
{
    // Keyed by process id, so every page that shared a killed renderer sees it ended.
    static QSet<qint64> ended;
    return ended;
}
} // namespace

THangNotice::THangNotice(QWidget* view)
    : QFrame(view)
{
    setObjectName(QStringLiteral("hangNotice"));
    SetNoticeRole(this);
    StyleAsNotice(this, QStringLiteral("#hangNotice { background: %1; border: 2px solid %2; border-radius: 6px; } QLabel { color: %2; }"));
    Text = new QLabel(this);
    Text->setFont(ChineseFont(15));
    Text->setWordWrap(true);
    Wait = new QPushButton(QStringLiteral("等待"), this);
    Reload = new QPushButton(QStringLiteral("重新加载"), this);
    for (QPushButton* button : {Wait, Reload}) {
        button->setFont(ChineseFont(14, true));
        button->setAutoDefault(true);                    // Enter as well as Space
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Wait);
    buttons->addWidget(Reload);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(12);
    layout->addWidget(Text);
    layout->addLayout(buttons);
    // Follows the view's resizes to stay placed over it.
    view->installEventFilter(this);
    hide();
}

void THangNotice::Show(const QString& text)
{
    Text->setText(text);
    Place();
    show();
    raise();
    AnnounceNotice(this, text);
}

bool THangNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        Place();
    return QFrame::eventFilter(watched, event);
}

void THangNotice::Place()
{
    const QWidget* view = parentWidget();
    // The width stays 40 px inside the view, between 240 and 600. Example: a view 1000 wide gives
    // 600, one 500 wide gives 460, and one 200 wide gives 240.
    setFixedWidth(qMax(qMin(600, view->width() - 40), 240));
    adjustSize();
    // Centred across the view, a quarter of the way down, and at least 12 px from the top.
    move((view->width() - width()) / 2, qMax(12, view->height() / 4 - height() / 2));
}

THangWatch::THangWatch(TErpPage* page, THangTimes times)
    : QObject(page), FPage(page), FTimes(times), FNextNoticeMs(times.Notice.count())
{
    // Registered for OfPage; the destructor removes the entry.
    Watches().insert(page, this);
    connect(&FTimer, &QTimer::timeout, this, &THangWatch::Tick);
    connect(page, &QWebEnginePage::renderProcessPidChanged, this, [this](qint64 pid) {
        // A pid of 0 (no renderer) is ignored, so FPid keeps the last renderer, which is what
        // EndedAsStuck checks after the renderer has gone.
        if (pid > 0)
            FPid = pid;
    });
    // A renderer gone (ended here, crashed) answers nothing: the view brings the page back.
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        FOutstanding = 0;
        FSilentMs = 0;
        FNextNoticeMs = FTimes.Notice.count();
        HideNotice();
    });
    FTimer.start(kAskEveryMs);
    FSinceTick.start();
}

THangWatch::~THangWatch()
{
    // The notice is the view's child, not the watch's, so it is deleted here; the QPointer is null
    // if the view already deleted it.
    Watches().remove(FPage);
    delete FNotice;
}

THangWatch* THangWatch::OfPage(const QWebEnginePage* page)
{
    return Watches().value(page);
}

bool THangWatch::EndedAsStuck() const
{
    // A pid of 0, never seen, never counts as ended.
    return FPid > 0 && EndedRenderers().contains(FPid);
}

THangNotice* THangWatch::Notice() const
{
    return FNotice && FNotice->isVisible() ? FNotice.data() : nullptr;
}

void THangWatch::Tick()
{
    // Restarted on every tick, before any return, so each tick measures from the one before.
    const qint64 sinceTick = FSinceTick.restart();
    if (const qint64 pid = FPage->renderProcessPid(); pid > 0)
        FPid = pid;
    else
        return;                                          // nothing to ask until a renderer runs the page
    if (FPage->ShowingDialog()) {
        // Its renderer waits for the dialog's answer, as the person does.
        FSilentMs = 0;
        FNextNoticeMs = FTimes.Notice.count();
        return;
    }
    // Silence grows only while a question waits; the first tick after an answer only asks.
    if (FOutstanding > 0) {
        FSilentMs += qMin(sinceTick, kLongestTickMs);
        // Example with the defaults of 10000 and 60000 ms: the notice shows at 10000 ms of
        // silence, with FNoticeAtMs 10000, and the renderer is ended at 70000 ms. A reload time of
        // 0 never ends it by itself.
        if (FNoticeAtMs < 0 && FSilentMs >= FNextNoticeMs)
            ShowNotice();
        else if (FNoticeAtMs >= 0 && FTimes.Reload.count() > 0 && FSilentMs - FNoticeAtMs >= FTimes.Reload.count())
            return EndRenderer(QStringLiteral("reloaded by itself"));
    }
    // Asked again each time: a question the page's navigation dropped is never answered.
    if (FOutstanding >= kMostOutstanding)
        return;
    ++FOutstanding;
    FPage->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld, [watch = QPointer(this)](const QVariant& answer) {
        // An empty answer is the engine's, for a question that never reached a page.
        if (watch && answer.isValid())
            watch->Answered();
    });
}

void THangWatch::Answered()
{
    // Recovery is logged only when the notice showed or 等待 was chosen, that is, when FNextNoticeMs
    // was raised.
    if (FNoticeAtMs >= 0 || FNextNoticeMs > FTimes.Notice.count())
        LogEvent(TEventLevel::Info, TEvent::PageNotAnswering, QStringLiteral("page answering again at %1 after %2").arg(Address(), Silence()));
    FOutstanding = 0;
    FSilentMs = 0;
    FNextNoticeMs = FTimes.Notice.count();
    HideNotice();
}

void THangWatch::ShowNotice()
{
    LogEvent(TEventLevel::Warning, TEvent::PageNotAnswering, QStringLiteral("page not answering at %1: no answer for %2").arg(Address(), Silence()));
    // Set even when no view is found: no notice shows, but the reload time still counts from here.
    FNoticeAtMs = FSilentMs;
    auto* view = QWebEngineView::forPage(FPage);
    if (!view)
        return;
    if (!FNotice) {
        FNotice = new THangNotice(view);
        connect(FNotice->Wait, &QPushButton::clicked, this, [this] {
            LogEvent(TEventLevel::Info, TEvent::PageNotAnswering, QStringLiteral("page not answering at %1: wait chosen after %2").arg(Address(), Silence()));
            // After 等待, the notice shows again after another notice time of silence; HideNotice
            // clears FNoticeAtMs, so the reload time counts again from that notice.
            FNextNoticeMs = FSilentMs + FTimes.Notice.count();
            HideNotice();
        });
        connect(FNotice->Reload, &QPushButton::clicked, this, [this] { EndRenderer(QStringLiteral("reload chosen")); });
    }
    QString text = QStringLiteral("页面没有响应。\n您可以等待它恢复，或重新加载页面；重新加载后，页面上已输入但未保存的内容将会丢失。");
    if (FTimes.Reload.count() > 0)
        text += QStringLiteral("\n如无人选择，%1 秒后将自动重新加载。").arg(FTimes.Reload.count() / 1000);
    FNotice->Show(text);
    emit Told();
}

void THangWatch::HideNotice()
{
    FNoticeAtMs = -1;
    if (FNotice)
        FNotice->hide();
}

void THangWatch::EndRenderer(const QString& how)
{
    const qint64 pid = FPid;
    // errno is read straight after kill, before anything else can change it.
    const int problem = ::kill(pid_t(pid), SIGKILL) == 0 ? 0 : errno;
    LogEvent(TEventLevel::Warning, TEvent::PageNotAnswering, QStringLiteral("page not answering at %1: %2 after %3; its renderer (process %4) %5")
                                       .arg(Address(), how, Silence())
                                       .arg(pid)
                                       .arg(problem == 0 ? QStringLiteral("ended")
                                                         : QStringLiteral("could not be ended: %1").arg(QString::fromLocal8Bit(std::strerror(problem)))));
    HideNotice();
    // Only a killed renderer is remembered. When kill fails the notice is hidden, and with
    // FNoticeAtMs at -1 it shows again on the next tick that is still silent.
    if (problem != 0)
        return;
    EndedRenderers().insert(pid);
    // The process id is forgotten after kRememberEndedMs, enough for each page of that renderer to
    // ask.
    QTimer::singleShot(kRememberEndedMs, [pid] { EndedRenderers().remove(pid); });
}

QString THangWatch::Address() const
{
    // The logged address has no query, user info or fragment.
    return FPage->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

QString THangWatch::Silence() const
{
    // Whole seconds by integer division: 9999 ms reads "9 s".
    return QStringLiteral("%1 s").arg(FSilentMs / 1000);
}
