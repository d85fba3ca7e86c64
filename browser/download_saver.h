#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QWebEngineDownloadRequest;
class QWidget;
class TCefStreamDownloadHandler;
class TFrmDownLoad;
class TPdfWindow;
class TPrinting;
class TPrompts;

// Saves what the site offers for download: asks where, checks that the file can be written
// there, follows the download with the progress window and says how it ended. A popup that
// only led to the download is closed. A download the engine takes up again after its
// connection dropped goes on to the same file, without asking again. A PDF that a click brought
// to a document window is shown instead, in the client's PDF window, its bytes kept in the run's
// private folder until the window closes.
class TDownloadSaver : public QObject {
    Q_OBJECT
public:
    // `window` is the window the prompts and the progress window belong to.
    TDownloadSaver(TPrompts* prompts, TFrmDownLoad* progress, QWidget* window);

    // Takes one download the profile reports, before the engine starts it.
    void Save(QWebEngineDownloadRequest* download);
    // Where the PDFs shown are kept: the session's private folder.
    void SetPrivateFolder(const QString& folder) { FPrivateFolder = folder; }
    // Where PDF windows print, and the address of the page that made a PDF it did not fetch.
    void SetPrinting(TPrinting* printing, std::function<QString()> pageAddress)
    {
        FPrinting = printing;
        FPageAddress = std::move(pageAddress);
    }
    // Shows a PDF the page wrote into a window, named `name` (or after its address) to the user.
    void ShowPdf(const QByteArray& pdf, const QString& name);
    // Closes the PDF windows.
    void CloseWindows();
    // Whether a download is under way: accepted and not yet ended.
    bool Running() const { return !FSaving.isEmpty(); }

private:
    // Takes a PDF into the private folder and shows it when it is whole.
    void Show(QWebEngineDownloadRequest* download);
    // A new file for a PDF in the private folder.
    QString PdfFile() const;
    void OpenPdfWindow(const QString& path, const QString& name, const QUrl& from);
    // Accepts the download into `path` and follows it to its end.
    void Follow(QWebEngineDownloadRequest* download, const QString& path);

    // A download under way: where it goes, its progress line, what follows it now.
    struct TSaving {
        QString Path;
        int Line = 0;
        QPointer<TCefStreamDownloadHandler> Sink;
    };
    QHash<quint32, TSaving> FSaving;                     // by the engine's download id
    TPrompts* FPrompts;
    TFrmDownLoad* FProgress;
    QWidget* FWindow;
    QString FPrivateFolder;
    QList<QPointer<TPdfWindow>> FPdfWindows;
    TPrinting* FPrinting = nullptr;
    std::function<QString()> FPageAddress;
};

// Whether a file can be written at `path`: the engine writes "<path>.download" beside it
// first. Empty when it can, else the system's reason.
QString CannotCreateReason(const QString& path);
