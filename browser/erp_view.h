#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

class QKeyEvent;
class QPrinter;
class TFindBar;
class TPrinting;
struct TFrameDocument;
struct TPrintWork;
class TPrompts;
class TWindowNotice;

// A view of the ERP site, the main one or a document popup's. It shows no context menu; a drop
// reaches the page's own drop area, as in a browser, and never replaces the page (its page's
// setting); it zooms (Ctrl + plus / minus / 0, Ctrl + wheel) for the run only and prints
// (the site's window.print() and Ctrl+P); it has the keys a browser has without an address bar
// (F5 / Ctrl+R reload, Alt+Left / Alt+Right back and forward, Esc stops a load, Ctrl+F finds),
// each only when the page did not take it; and it reloads its page when the renderer dies,
// until the renderer dies too often (one ended because it stopped answering is the owner's to
// bring back). The keys come back from the page through the view's parent widget, so a view
// needs one: a top-level view gets none.
class TErpView : public QWebEngineView {
    Q_OBJECT
public:
    // `prompts` tells when printing failed; prints go by `printing`.
    TErpView(TPrompts* prompts, TPrinting* printing, QWidget* parent = nullptr);

    // The find bar, made when Ctrl+F first asks for it; none before.
    TFindBar* FindBar() const { return FFindBar; }

    // Prints the page: straight to a queue, or where the user chooses.
    void PrintPage();
    // Prints what a frame of the page that asked to print holds (the engine itself would print
    // the page around it), as the page is printed.
    void PrintFrame(const TFrameDocument& document);
    // Whether a print of the view's is under way: its dialog, its job.
    bool Printing() const { return FPrintingNow; }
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
    // The page's renderer was ended because it stopped answering (the page's THangWatch): the
    // page is to be brought back.
    void StuckPageEnded();
    // The print dialog was cancelled, or the print job ended either way.
    void PrintingEnded();

protected:
    // Every print of the client: its rules too.
    TPrinting* ClientPrinting() const { return FPrinting; }
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RenderProcessTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    // One print at a time; `after` once it has ended.
    void Print(const TPrintWork& work, std::function<void()> after = {});
    // The name a print of a document titled `title` (else of the page) goes by.
    QString DocName(QString title) const;
    void WatchParentKeys();
    // Acts on a key the page did not take; false when it is none of the client's.
    bool ActOnKey(const QKeyEvent* key);

    TPrompts* FPrompts;
    TFindBar* FFindBar = nullptr;
    TWindowNotice* FWindowNotice = nullptr;
    QWidget* FKeysFrom = nullptr;                        // the parent the page's unhandled keys go to
    bool FLoading = false;
    TPrinting* FPrinting;
    bool FPrintingNow = false;
    // When the renderer died lately, to tell a crash loop from a single crash.
    QElapsedTimer FClock;
    QList<qint64> FCrashes;
};
