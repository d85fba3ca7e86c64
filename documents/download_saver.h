#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QWebEngineDownloadRequest;
class QWidget;
class TCefStreamDownloadHandler;
class TFrmDownLoad;
class TPdfWindows;
class TPrinting;
class TPrompts;

// Saves what the site offers for download: asks where, checks that the file can be written
// there, follows the download with the progress window and says how it ended. A download the
// engine takes up again after its connection dropped goes on to the same file, without asking
// again. A PDF that a click brought to a document window is shown instead, in the client's PDF
// window. A download a DirectPrint rule names is printed on its queue instead: a PDF as every
// print, a document in a printer's own language as it is; what cannot be printed is offered
// for saving.
class TDownloadSaver : public QObject {
    Q_OBJECT
public:
    // `window` is the window the prompts and the progress window belong to.
    TDownloadSaver(TPrompts* prompts, TFrmDownLoad* progress, TPrinting* printing, TPdfWindows* pdfWindows, QWidget* window);

    // Takes one download the profile reports, before the engine starts it; `toDocumentWindow`
    // when it is what a document window became.
    void Save(QWebEngineDownloadRequest* download, bool toDocumentWindow);
    // Whether a download is under way: accepted and not yet ended.
    bool Running() const { return !FSaving.isEmpty(); }
    // The names of the files being downloaded, as the user knows them.
    QStringList RunningNames() const;
    // Stops every download under way: each file's old version stays as it was, and nothing of the
    // new one is kept.
    void StopAll();

private:
    // Takes a PDF into the private folder and shows it when it is whole.
    void Show(QWebEngineDownloadRequest* download);
    // Takes a download a print rule names into the private folder, and prints it when it is whole.
    void Print(QWebEngineDownloadRequest* download, const QString& address);
    // Accepts the download into `path` and follows it to its end, named `name` to the user; then
    // `completed` (with no progress line), else the end message.
    void Follow(QWebEngineDownloadRequest* download, const QString& path, const QString& name, std::function<void()> completed = {});

    // A download under way: where it goes, its progress line, what follows it now.
    struct TSaving {
        QString Path;
        QString Name;
        std::function<void()> Completed;
        int Line = 0;
        QPointer<TCefStreamDownloadHandler> Sink;
    };
    QHash<quint32, TSaving> FSaving;                     // by the engine's download id
    TPrompts* FPrompts;
    TFrmDownLoad* FProgress;
    TPrinting* FPrinting;
    TPdfWindows* FPdfWindows;
    QWidget* FWindow;
};

// Asks where to keep `bytes`, named `name` to the user, writes them there whole (or not at all),
// and says how it ended.
void OfferToSave(TPrompts* prompts, QWidget* window, const QByteArray& bytes, const QString& name);

// Whether a file can be written at `path`: the engine writes "<path>.download" beside it
// first. Empty when it can, else the system's reason.
QString CannotCreateReason(const QString& path);
