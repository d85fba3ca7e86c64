/*
 * A QWebEngineView that adds browser keys, zoom, printing and crash recovery around the ERP page.
 * Keys the page left reach the view through an event filter on its parent widget, which is
 * installed again whenever the parent changes. Ctrl+wheel arrives through a filter on the engine's
 * focus proxy, and ActOnKey decides which keys the client acts on. Every print, whether its PDF
 * comes from the engine (PrintPage) or from a frame's document (PrintFrame), goes through Print,
 * which allows one at a time. Renderer deaths are timed on FClock: a stuck renderer's end is left
 * to the owner, a single crash reloads, and a crash loop waits for ResumeAfterCrashes.
 */
#include "erp_view.h"

#include <QPointer>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>

#include "event_log.h"
#include "find_bar.h"
#include "frame_print.h"
#include "hang_watch.h"
#include "page_reading.h"
#include "pdf_file.h"
#include "printing.h"
#include "safe_file_name.h"
#include "prompts.h"
#include "window_notice.h"
#include "zoom_steps.h"

TErpView::TErpView(TPrompts* prompts, TPrinting* printing, QWidget* parent)
    : QWebEngineView(parent), FPrompts(prompts), FPrinting(printing)
{
    setContextMenuPolicy(Qt::NoContextMenu);

    // The site's window.print() takes the same path as Ctrl+P.
    connect(this, &QWebEngineView::printRequested, this, &TErpView::PrintPage);
    // The input widget comes and goes with the renderer: watch whichever is current.
    installEventFilter(this);
    // The client's keys are the page's first: the engine hands a key the page did not take
    // (no preventDefault()) to the view's parent, where they are acted on.
    WatchParentKeys();
    // FLoading is what lets Esc stop a load, and only while one is under way.
    connect(this, &QWebEngineView::loadStarted, this, [this] { FLoading = true; });
    connect(this, &QWebEngineView::loadFinished, this, [this] { FLoading = false; });
    TellPageLoads(this);

    connect(this, &QWebEngineView::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                RenderProcessTerminated(status, exitCode);
            });
    // Crash times in FCrashes are this clock's elapsed milliseconds.
    FClock.start();
}

QString TErpView::DocName(QString title) const
{
    // The print job, and the file "Print to file" offers, are named after the document.
    title = title.trimmed();
    // Example: "  " falls back to the page title; if that is empty too, the name becomes
    // "page.pdf".
    if (title.isEmpty())
        title = page()->title().trimmed();
    // Slashes of either kind become underscores, so a title such as "Order 12/3" gives "Order
    // 12_3.pdf", one file name rather than a path.
    title.replace(u'/', u'_').replace(u'\\', u'_');
    return SafeFileName((title.isEmpty() ? QStringLiteral("page") : title) + QStringLiteral(".pdf"));
}

void TErpView::Print(const TPrintWork& work, std::function<void()> after)
{
    // A second print is dropped, but its `after` still runs, so a caller's cleanup (PrintFrame
    // frees its render) happens either way.
    if (FPrintingNow) {
        LogEvent(TEventLevel::Info, TEvent::Print, QStringLiteral("print of %1 not started: another print is under way").arg(work.Address));
        if (after)
            after();
        return;
    }
    FPrintingNow = true;  // the page may ask to close its window meanwhile
    // The view is captured weakly. `after` runs even when the view is gone, but the flag is
    // cleared and PrintingEnded sent only while it exists.
    FPrinting->Print(window(), work, [view = QPointer(this), after = std::move(after)] {
        if (after)
            after();
        if (!view)
            return;
        view->FPrintingNow = false;
        emit view->PrintingEnded();
    });
}

void TErpView::PrintPage()
{
    TPrintWork work;
    work.Address = url().toString();
    work.DocName = DocName(QString());
    // Laid out by the engine as a PDF that keeps its text, never pictures of pages.
    work.Render = [view = QPointer(this)](const QPageLayout& layout, std::function<void(const QByteArray&, const QString&)> done) {
        // A view gone before the layout was asked for still calls `done`, with no PDF and a
        // reason, so the print ends instead of waiting.
        if (!view)
            return done({}, QStringLiteral("the page is gone"));
        // printToPdf gives an empty array when it fails, and that is reported as a layout failure.
        view->page()->printToPdf(
            [done](const QByteArray& pdf) { done(pdf, pdf.isEmpty() ? QStringLiteral("the page could not be laid out") : QString()); }, layout);
    };
    Print(work);
}

void TErpView::PrintFrame(const TFrameDocument& document)
{
    // A frame whose document could not be read is logged with the reason and the user is told;
    // nothing prints.
    if (!document.Problem.isEmpty()) {
        LogEvent(TEventLevel::Warning, TEvent::Print, QStringLiteral("print failed: %1: %2").arg(url().toString(), document.Problem));
        FPrompts->ShowMessage(window(), QStringLiteral("打印失败：无法读取要打印的单据。"));
        return;
    }
    TPrintWork work;
    work.Address = url().toString();
    work.DocName = DocName(document.Title);
    // A frame that already holds a PDF is printed as it is, with no rendering.
    if (IsPdfData(document.Bytes)) {
        work.Pdf = document.Bytes;
        return Print(work);
    }
    // The frame's document is readied while the user chooses.
    QPointer<TFrameRender> render = new TFrameRender(page()->profile(), document, page());
    work.Render = [render](const QPageLayout& layout, std::function<void(const QByteArray&, const QString&)> done) {
        if (!render)
            return done({}, QStringLiteral("the frame's document is gone"));
        render->Render(layout, std::move(done));
    };
    // The render is freed once the print has ended or was refused.
    Print(work, [render] {
        if (render)
            render->deleteLater();
    });
}

void TErpView::ShowWindowNotice(const QString& text)
{
    // The notice is made on first use, as a child of the view.
    if (!FWindowNotice)
        FWindowNotice = new TWindowNotice(this);
    FWindowNotice->Show(text);
}

void TErpView::StartOver()
{
    // Deleting the bar drops what was typed; the next Ctrl+F makes a new one.
    delete FFindBar;
    FFindBar = nullptr;
    if (FWindowNotice)
        FWindowNotice->hide();
    setZoomFactor(1.0);
}

void TErpView::Zoom(int direction)
{
    // Direction 0 resets to 1.0; any other direction lets NextZoomFactor pick the step from the
    // current factor.
    setZoomFactor(direction == 0 ? 1.0 : NextZoomFactor(zoomFactor(), direction));
}

void TErpView::WatchParentKeys()
{
    // The filter moves from the old parent to the new one; with no parent, FKeysFrom is null and
    // no key is acted on.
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
    // Shift is kept apart so that Ctrl+Shift+R, P and F are left alone while Ctrl+Shift+= (the "+"
    // key) still zooms. Example: Ctrl+Shift+P returns false.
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
    // Only key presses from the parent are acted on. `watched != this` because the view filters
    // its own events too. A key the client does not take goes on to the base filter.
    if (watched == FKeysFrom && watched != this && event->type() == QEvent::KeyPress)
        return ActOnKey(static_cast<QKeyEvent*>(event)) || QWebEngineView::eventFilter(watched, event);
    // A new or polished child may be a new input widget, so the filter is installed on the current
    // focus proxy; installing the same filter on an object twice does not add a second one.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
        if (QWidget* input = focusProxy())
            input->installEventFilter(this);
    } else if (event->type() == QEvent::Wheel && watched == focusProxy()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Ctrl+wheel zooms one step per event whatever the delta. A purely horizontal wheel zooms
        // nothing but is still swallowed, so the page does not scroll.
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
    // A renderer that exited normally is not a crash and is not reloaded.
    if (status == QWebEnginePage::NormalTerminationStatus)
        return;
    if (const THangWatch* watch = THangWatch::OfPage(page()); watch && watch->EndedAsStuck()) {
        // Ended by the client because it stopped answering: no crash, and the page comes back
        // as whoever shows it decides.
        emit CrashNotice(QStringLiteral("正在重新加载…"), false);
        emit StuckPageEnded();
        return;
    }
    // Example: crashes at 0 s, 20 s and 50 s all lie within 60 s, so the third stops reloading;
    // had the third come at 70 s, the 0 s entry would drop out and the view would reload.
    constexpr qint64 kLoopWindowMs = 60000;
    constexpr int kLoopCrashes = 3;
    const qint64 now = FClock.elapsed();
    FCrashes.append(now);
    // The list is in time order, so old entries leave from the front.
    while (!FCrashes.isEmpty() && now - FCrashes.first() > kLoopWindowMs)
        FCrashes.removeFirst();
    // The address is logged without its query and user info.
    LogEvent(TEventLevel::Warning, TEvent::RendererStopped, QStringLiteral("page renderer stopped (status %1, exit code %2) at %3")
                                       .arg(int(status))
                                       .arg(exitCode)
                                       .arg(url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    if (FCrashes.size() >= kLoopCrashes) {
        // Reloading a page that keeps crashing would only spin: wait for the user.
        emit CrashNotice(QStringLiteral("页面多次意外停止，已暂停自动重新加载。"), true);
        return;
    }
    emit CrashNotice(QStringLiteral("页面意外停止，正在重新加载…"), false);
    // The reload waits a second and is tied to the view, so it never fires after the view is
    // destroyed.
    QTimer::singleShot(1000, this, [this] { reload(); });
}

void TErpView::ResumeAfterCrashes()
{
    // With the history cleared, the next crash counts as the first again.
    FCrashes.clear();
    emit CrashNotice(QStringLiteral("正在重新加载…"), false);
    reload();
}
