#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QWebEnginePage>
#include <QWebEngineView>

class QKeyEvent;
class QPrinter;
class TFindBar;
struct TFrameDocument;
class TPrompts;
class TWindowNotice;

// A view of the ERP site, the main one or a document popup's. It shows no context menu and
// takes no drops; it zooms (Ctrl + plus / minus / 0, Ctrl + wheel) for the run only and prints
// (the site's window.print() and Ctrl+P); it has the keys a browser has without an address bar
// (F5 / Ctrl+R reload, Alt+Left / Alt+Right back and forward, Esc stops a load, Ctrl+F finds),
// each only when the page did not take it; and it reloads its page when the renderer dies,
// until the renderer dies too often. The keys come back from the page through the view's
// parent widget, so a view needs one: a top-level view gets none.
class TErpView : public QWebEngineView {
    Q_OBJECT
public:
    // `prompts` chooses the printer and tells when printing failed.
    TErpView(TPrompts* prompts, QWidget* parent = nullptr);

    // The find bar, made when Ctrl+F first asks for it; none before.
    TFindBar* FindBar() const { return FFindBar; }

    // Prints the page after the user has chosen a printer.
    void PrintPage();
    // Prints what a frame of the page that asked to print holds, after the user has chosen a
    // printer: the engine itself would print the page around it.
    void PrintFrame(const TFrameDocument& document);
    // Whether the print dialog is open or a print job runs.
    bool Printing() const { return FPrinter != nullptr; }
    // Whether a print job is being handed over: the dialog said where, the job has not ended.
    bool PrintJobRunning() const { return FPrintJob; }
    // The view as a new session starts: no find bar, no notice, the zoom at 100%.
    void StartOver();
    // Says over the page, for a few seconds, why a click opened nothing.
    void ShowWindowNotice(const QString& text);
    TWindowNotice* WindowNotice() const { return FWindowNotice; }
    // Sets the zoom one step up (direction > 0), down (< 0), or back to 100% (0).
    void Zoom(int direction);
    // Reloads after the reloading stopped on a crash loop.
    void ResumeAfterCrashes();

Q_SIGNALS:
    // What happened to the renderer and what the view does about it; `waitsForUser` when it
    // stopped reloading by itself.
    void CrashNotice(const QString& text, bool waitsForUser);
    // The print dialog was cancelled, or the print job ended either way.
    void PrintingEnded();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    // A printer for a document titled `title` (else after the page), asked of the user; none
    // when the dialog was cancelled.
    QPrinter* AskPrinter(QString title);
    // `problem` says why the job failed, if the engine did not.
    void PrintEnded(bool printed, const QString& problem = {});
    void WatchParentKeys();
    // Acts on a key the page did not take; false when it is none of the client's.
    bool ActOnKey(const QKeyEvent* key);

    TPrompts* FPrompts;
    TFindBar* FFindBar = nullptr;
    TWindowNotice* FWindowNotice = nullptr;
    QWidget* FKeysFrom = nullptr;                        // the parent the page's unhandled keys go to
    bool FLoading = false;
    QPrinter* FPrinter = nullptr;
    bool FPrintJob = false;
    // When the renderer died lately, to tell a crash loop from a single crash.
    QElapsedTimer FClock;
    QList<qint64> FCrashes;
};

// The next page zoom step up (direction > 0) or down from `current`, within 25%..500%.
qreal NextZoomFactor(qreal current, int direction);
