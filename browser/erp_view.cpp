#include "erp_view.h"

#include <QPrinter>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>
#include <array>

#include "event_log.h"
#include "find_bar.h"
#include "frame_print.h"
#include "pdf_printing.h"
#include "safe_file_name.h"
#include "prompts.h"
#include "window_notice.h"

TErpView::TErpView(TPrompts* prompts, QWidget* parent)
    : QWebEngineView(parent), FPrompts(prompts)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);

    connect(this, &QWebEngineView::printRequested, this, &TErpView::PrintPage);
    connect(this, &QWebEngineView::printFinished, this, [this](bool printed) { PrintEnded(printed); });
    connect(this, &QWebEngineView::pdfPrintingFinished, this, [this](const QString&, bool printed) { PrintEnded(printed); });
    // The input widget comes and goes with the renderer: watch whichever is current.
    installEventFilter(this);
    // The client's keys are the page's first: the engine hands a key the page did not take
    // (no preventDefault()) to the view's parent, where they are acted on.
    WatchParentKeys();
    connect(this, &QWebEngineView::loadStarted, this, [this] { FLoading = true; });
    connect(this, &QWebEngineView::loadFinished, this, [this] { FLoading = false; });

    connect(this, &QWebEngineView::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                RenderProcessTerminated(status, exitCode);
            });
    FClock.start();
}

QPrinter* TErpView::AskPrinter(QString title)
{
    if (FPrinter)
        return nullptr;  // one print at a time
    auto* printer = new QPrinter(QPrinter::HighResolution);
    // The print job, and the file "Print to file" offers, are named after the document.
    title = title.trimmed();
    if (title.isEmpty())
        title = page()->title().trimmed();
    title.replace(u'/', u'_').replace(u'\\', u'_');
    printer->setDocName(SafeFileName((title.isEmpty() ? QStringLiteral("page") : title) + QStringLiteral(".pdf")));
    FPrinter = printer;  // printing from here on: the page may ask to close its window meanwhile
    if (!FPrompts->AskPrinter(window(), printer)) {
        delete printer;
        FPrinter = nullptr;
        emit PrintingEnded();
        return nullptr;
    }
    FPrintJob = true;
    return printer;
}

void TErpView::PrintPage()
{
    QPrinter* printer = AskPrinter(QString());
    if (!printer)
        return;
    // "Print to file" as PDF: the engine writes the PDF itself, with real text, not page images.
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty())
        printToPdf(printer->outputFileName(), printer->pageLayout(), printer->pageRanges());
    else
        print(printer);
}

void TErpView::PrintFrame(const TFrameDocument& document)
{
    if (FPrinter) {
        LogEvent(TEventLevel::Info, QStringLiteral("print of a frame not started: another print is under way"));
        return;
    }
    // The frame's document is readied while the user chooses.
    auto* render = new TFrameRender(page()->profile(), document, this);
    QPrinter* printer = AskPrinter(document.Title);
    if (!printer) {
        delete render;
        return;
    }
    // Laid out whole: the pages chosen are taken from it as from any PDF.
    render->Render(printer->pageLayout(), [this, render](const QByteArray& pdf, const QString& problem) {
        render->deleteLater();
        if (!problem.isEmpty())
            return PrintEnded(false, problem);
        PrintPdf(pdf, *FPrinter, this, [this](const QString& problem) { PrintEnded(problem.isEmpty(), problem); });
    });
}

void TErpView::PrintEnded(bool printed, const QString& problem)
{
    const QString name = FPrinter ? FPrinter->docName() : QString();
    delete FPrinter;
    FPrinter = nullptr;
    FPrintJob = false;
    if (!printed) {
        if (problem.isEmpty())
            FPrompts->ShowMessage(window(), QStringLiteral("打印失败。"));
        else {
            LogEvent(TEventLevel::Warning, QStringLiteral("print of %1 failed: %2").arg(name, problem));
            FPrompts->ShowMessage(window(), QStringLiteral("打印失败：%1。").arg(problem));
        }
    }
    emit PrintingEnded();
}

void TErpView::ShowWindowNotice(const QString& text)
{
    if (!FWindowNotice)
        FWindowNotice = new TWindowNotice(this);
    FWindowNotice->Show(text);
}

void TErpView::StartOver()
{
    delete FFindBar;
    FFindBar = nullptr;
    if (FWindowNotice)
        FWindowNotice->hide();
    setZoomFactor(1.0);
}

void TErpView::Zoom(int direction)
{
    setZoomFactor(direction == 0 ? 1.0 : NextZoomFactor(zoomFactor(), direction));
}

void TErpView::WatchParentKeys()
{
    if (FKeysFrom)
        FKeysFrom->removeEventFilter(this);
    FKeysFrom = parentWidget();
    if (FKeysFrom)
        FKeysFrom->installEventFilter(this);
}

bool TErpView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange)
        WatchParentKeys();
    return QWebEngineView::event(event);
}

bool TErpView::ActOnKey(const QKeyEvent* key)
{
    // Shift is part of "+" on most keyboards, and the keypad's keys count as the others.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    const int code = key->key();
    if (modifiers == Qt::ControlModifier) {
        switch (code) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            Zoom(1);
            return true;
        case Qt::Key_Minus:
            Zoom(-1);
            return true;
        case Qt::Key_0:
            Zoom(0);
            return true;
        case Qt::Key_R:
            if (shift)
                return false;
            reload();
            return true;
        case Qt::Key_P:
            if (shift)
                return false;
            PrintPage();
            return true;
        case Qt::Key_F:
            if (shift)
                return false;
            if (!FFindBar)
                FFindBar = new TFindBar(this);
            FFindBar->Open();
            return true;
        default:
            return false;
        }
    }
    if (modifiers == Qt::AltModifier && !shift && (code == Qt::Key_Left || code == Qt::Key_Right)) {
        code == Qt::Key_Left ? back() : forward();
        return true;
    }
    if (modifiers == Qt::NoModifier && !shift && code == Qt::Key_F5) {
        reload();
        return true;
    }
    // Esc belongs to the page (its own dialogs close with it) except while a load can be stopped.
    if (modifiers == Qt::NoModifier && !shift && code == Qt::Key_Escape && FLoading) {
        stop();
        return true;
    }
    return false;
}

bool TErpView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FKeysFrom && watched != this && event->type() == QEvent::KeyPress)
        return ActOnKey(static_cast<QKeyEvent*>(event)) || QWebEngineView::eventFilter(watched, event);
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
