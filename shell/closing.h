#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class TDocumentWindows;
class TDownloadSaver;
class TErpPage;
class TPrinting;
class TPrompts;

// Closing the main window, as a browser closes: nothing typed is lost without the user's word.
// A download under way is stopped only if the user says so; each document window's page, then
// the main page, is asked whether it may close (its own "unsaved changes" question); a page that
// does not answer in 10 s is closed anyway; a print being handed to the print server is given a
// few seconds. The journal says how the close ended; the program ends once everything agreed.
class TClosing : public QObject {
    Q_OBJECT
public:
    TClosing(TPrompts* prompts, TDownloadSaver* downloads, TDocumentWindows* windows, std::function<TErpPage*()> mainPage,
             TPrinting* printing, QWidget* window);

    // Starts asking, unless it already does.
    void Start();
    // Whether the window may close at once: everything agreed, or the desktop session ends (the
    // client never holds a logout or a shutdown).
    bool MayClose() const { return FMayClose; }

private:
    // Asks the next document window's page, then the main page.
    void AskNext();
    // Waits for a print's hand-over, then ends the program.
    void Finish();

    TPrompts* FPrompts;
    TDownloadSaver* FDownloads;
    TDocumentWindows* FWindows;
    std::function<TErpPage*()> FMainPage;
    TPrinting* FPrinting;
    QWidget* FWindow;
    bool FRunning = false;
    bool FMayClose = false;
    QList<QPointer<QWidget>> FToAsk;                     // the document windows not yet asked
    QMetaObject::Connection FAskedGone;                  // the page being asked goes meanwhile (its window closed)
    int FPrintWaits = 0;
};
