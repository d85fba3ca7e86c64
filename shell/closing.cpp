#include "closing.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include "document_windows.h"
#include "download_saver.h"
#include "erp_page.h"
#include "event_log.h"
#include "popup_window.h"
#include "printing.h"
#include "prompts.h"

namespace {
constexpr int kPrintWaitTickMs = 100;
constexpr int kPrintWaitTicks = 50;                      // 5 s for a print's hand-over
} // namespace

TClosing::TClosing(TPrompts* prompts, TDownloadSaver* downloads, TDocumentWindows* windows, std::function<TErpPage*()> mainPage,
                   TPrinting* printing, QWidget* window)
    : QObject(window), FPrompts(prompts), FDownloads(downloads), FWindows(windows), FMainPage(std::move(mainPage)),
      FPrinting(printing), FWindow(window)
{
    // The desktop session ends (logout, shutdown): the session manager asks first, then closes.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] { FMayClose = true; });
}

void TClosing::Start()
{
    if (FRunning || FMayClose)
        return;
    FRunning = true;
    if (FDownloads->Running()) {
        const QStringList names = FDownloads->RunningNames();
        const QString text = QStringLiteral("文件 %1 正在下载，关闭后下载将中断。").arg(names.join(QStringLiteral("、")));
        if (FPrompts->AskChoice(FWindow, text, QStringLiteral("继续下载"), QStringLiteral("退出"))) {
            LogEvent(TEventLevel::Info, TEvent::Closing, QStringLiteral("close cancelled: download of %1 still running").arg(names.join(QStringLiteral(", "))));
            FRunning = false;
            return;
        }
        // Those that ended while the user read the question ended whole.
        for (const QString& name : FDownloads->RunningNames())
            LogEvent(TEventLevel::Info, TEvent::Closing, QStringLiteral("close: download of %1 stopped by the user").arg(name));
        FDownloads->StopAll();
    }
    FToAsk.clear();
    for (TPopupWindow* popup : FWindows->Shown())
        FToAsk.append(popup);
    AskNext();
}

void TClosing::AskNext()
{
    QPointer<QWidget> window;
    while (!FToAsk.isEmpty() && !window)
        window = FToAsk.takeFirst();
    auto* popup = qobject_cast<TPopupWindow*>(window.data());
    TErpPage* page = popup ? popup->Page() : FMainPage();
    const QString address = page->url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    // A page that goes while it is asked (the user closed its window) has nothing more to say.
    FAskedGone = connect(page, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &TClosing::AskNext); });
    page->AskToClose([this, popup = QPointer<TPopupWindow>(popup), address](TErpPage::TCloseAnswer answer) {
        disconnect(FAskedGone);
        if (answer == TErpPage::TCloseAnswer::Stayed) {
            LogEvent(TEventLevel::Info, TEvent::Closing, QStringLiteral("close cancelled: the page has unsaved changes (%1)").arg(address));
            FRunning = false;
            return;
        }
        if (answer == TErpPage::TCloseAnswer::Silent)
            LogEvent(TEventLevel::Warning, TEvent::Closing, QStringLiteral("close: the page did not answer in 10 s (%1)").arg(address));
        else if (answer == TErpPage::TCloseAnswer::Stopped)
            LogEvent(TEventLevel::Warning, TEvent::Closing, QStringLiteral("close: the page's unload handler did not return; the engine stopped it (%1)").arg(address));
        if (popup) {
            // Agreed: it goes, whatever a later page says.
            popup->close();
            return AskNext();
        }
        FPrintWaits = 0;
        Finish();
    });
}

void TClosing::Finish()
{
    if (FPrinting->HandingOver() && FPrintWaits++ < kPrintWaitTicks) {
        QTimer::singleShot(kPrintWaitTickMs, this, &TClosing::Finish);
        return;
    }
    LogEvent(TEventLevel::Info, TEvent::Closing, QStringLiteral("closed by the user"));
    FMayClose = true;
    // exit(), not quit(): quit() would first ask the other windows, and the progress window says no.
    QCoreApplication::exit(0);
}
