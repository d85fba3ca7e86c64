#include "erp_view.h"

#include <QPrinter>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>
#include <array>

#include "event_log.h"
#include "find_bar.h"
#include "safe_file_name.h"
#include "prompts.h"
#include "window_notice.h"

TErpView::TErpView(TPrompts* prompts, QWidget* parent)
    : QWebEngineView(parent), FPrompts(prompts)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);

    connect(this, &QWebEngineView::printRequested, this, &TErpView::PrintPage);
    connect(this, &QWebEngineView::printFinished, this, &TErpView::PrintEnded);
    connect(this, &QWebEngineView::pdfPrintingFinished, this, [this](const QString&, bool printed) { PrintEnded(printed); });
    new QShortcut(QKeySequence::Print, this, this, &TErpView::PrintPage);

    new QShortcut(QKeySequence::ZoomIn, this, this, [this] { Zoom(1); });
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), this, this, [this] { Zoom(1); });
    new QShortcut(QKeySequence::ZoomOut, this, this, [this] { Zoom(-1); });
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this, this, [this] { Zoom(0); });
    // The input widget comes and goes with the renderer: watch whichever is current.
    installEventFilter(this);

    new QShortcut(QKeySequence(Qt::Key_F5), this, this, [this] { reload(); });
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this, this, [this] { reload(); });
    new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this, this, [this] { back(); });
    new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this, this, [this] { forward(); });
    // Esc belongs to the page (its own dialogs close with it) except while a load can be stopped.
    auto* stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, [this] { stop(); });
    stopKey->setEnabled(false);
    connect(this, &QWebEngineView::loadStarted, stopKey, [stopKey] { stopKey->setEnabled(true); });
    connect(this, &QWebEngineView::loadFinished, stopKey, [stopKey] { stopKey->setEnabled(false); });
    new QShortcut(QKeySequence::Find, this, this, [this] {
        if (!FFindBar)
            FFindBar = new TFindBar(this);
        FFindBar->Open();
    });

    connect(this, &QWebEngineView::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                RenderProcessTerminated(status, exitCode);
            });
    FClock.start();
}

void TErpView::PrintPage()
{
    if (FPrinter)
        return;  // one print at a time
    auto* printer = new QPrinter(QPrinter::HighResolution);
    // The print job, and the file "Print to file" offers, are named after the page.
    QString title = page()->title().trimmed();
    title.replace(u'/', u'_').replace(u'\\', u'_');
    printer->setDocName(SafeFileName((title.isEmpty() ? QStringLiteral("page") : title) + QStringLiteral(".pdf")));
    FPrinter = printer;  // printing from here on: the page may ask to close its window meanwhile
    if (!FPrompts->AskPrinter(window(), printer)) {
        delete printer;
        FPrinter = nullptr;
        emit PrintingEnded();
        return;
    }
    // "Print to file" as PDF: the engine writes the PDF itself, with real text, not page images.
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
        printToPdf(printer->outputFileName(), printer->pageLayout(), printer->pageRanges());
    else
        print(FPrinter);
}

void TErpView::PrintEnded(bool printed)
{
    delete FPrinter;
    FPrinter = nullptr;
    if (!printed)
        FPrompts->ShowMessage(window(), QStringLiteral("打印失败。"));
    emit PrintingEnded();
}

void TErpView::ShowWindowNotice(const QString& text)
{
    if (!FWindowNotice)
        FWindowNotice = new TWindowNotice(this);
    FWindowNotice->Show(text);
}

void TErpView::Zoom(int direction)
{
    setZoomFactor(direction == 0 ? 1.0 : NextZoomFactor(zoomFactor(), direction));
}

bool TErpView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
        if (QWidget* input = focusProxy())
            input->installEventFilter(this);
    } else if (event->type() == QEvent::Wheel && watched == focusProxy()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            if (const int delta = wheel->angleDelta().y())
                Zoom(delta > 0 ? 1 : -1);
            return true;
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

void TErpView::RenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    constexpr qint64 kLoopWindowMs = 60000;
    constexpr int kLoopCrashes = 3;
    const qint64 now = FClock.elapsed();
    FCrashes.append(now);
    while (!FCrashes.isEmpty() && now - FCrashes.first() > kLoopWindowMs)
        FCrashes.removeFirst();
    LogEvent(TEventLevel::Warning, QStringLiteral("page renderer stopped (status %1, exit code %2) at %3")
                                       .arg(int(status))
                                       .arg(exitCode)
                                       .arg(url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    if (FCrashes.size() >= kLoopCrashes) {
        // Reloading a page that keeps crashing would only spin: wait for the user.
        emit CrashNotice(QStringLiteral("页面多次意外停止，已暂停自动重新加载。"), true);
        return;
    }
    emit CrashNotice(QStringLiteral("页面意外停止，正在重新加载…"), false);
    QTimer::singleShot(1000, this, [this] { reload(); });
}

void TErpView::ResumeAfterCrashes()
{
    FCrashes.clear();
    emit CrashNotice(QStringLiteral("正在重新加载…"), false);
    reload();
}

qreal NextZoomFactor(qreal current, int direction)
{
    static constexpr std::array<qreal, 17> kSteps = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                    1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 4.0, 5.0};
    constexpr qreal kSlack = 0.001;
    if (direction > 0) {
        for (qreal step : kSteps)
            if (step > current + kSlack)
                return step;
        return kSteps.back();
    }
    for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it)
        if (*it < current - kSlack)
            return *it;
    return kSteps.front();
}
