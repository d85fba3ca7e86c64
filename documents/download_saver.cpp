/*
 * Routes each download the profile reports to one of four ends and follows it there. Save decides
 * among them: a resumed id goes back to its earlier target, a download a print rule names is
 * printed, a PDF from a document window is shown, and anything else is saved where the user
 * chooses. Follow keeps a per-id record in FSaving from acceptance until its stream handler
 * reports completion or failure, and that record is what Running, RunningNames and StopAll read.
 * The record also ties a download to a progress line unless a completion step replaces the closing
 * message. OfferToSave writes bytes the user chooses to keep, and CannotCreateReason checks a
 * target before the engine writes to it.
 */
#include "download_saver.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>

#include "download_form.h"
#include "event_log.h"
#include "pdf_file.h"
#include "pdf_windows.h"
#include "printer_language.h"
#include "printing.h"
#include "prompts.h"
#include "safe_file_name.h"
#include "stream_download_handler.h"

namespace {
// The name the user knows `download` by: the site's, made safe.
QString NameOf(const QWebEngineDownloadRequest* download)
{
    return SafeFileName(download->suggestedFileName(), download->url(), download->mimeType());
}

// Lets the engine write `download` to `path`.
void AcceptInto(QWebEngineDownloadRequest* download, const QString& path)
{
    // The engine takes folder and file name apart, and both are set before accept() so it writes
    // to that place from the start.
    const QFileInfo target(path);
    download->setDownloadDirectory(target.absolutePath());
    download->setDownloadFileName(target.fileName());
    download->accept();
}
} // namespace

TDownloadSaver::TDownloadSaver(TPrompts* prompts, TFrmDownLoad* progress, TPrinting* printing, TPdfWindows* pdfWindows, QWidget* window)
    : QObject(window), FPrompts(prompts), FProgress(progress), FPrinting(printing), FPdfWindows(pdfWindows), FWindow(window)
{
}

void TDownloadSaver::Save(QWebEngineDownloadRequest* download, bool toDocumentWindow)
{
    // The profile keeps every request it made, and the engine the download behind it, until the
    // request is deleted: one that has ended, whichever way, is let go once its end was handled,
    // with the requests of the engine's own retries before it (each a request of the same id,
    // left with no end of its own).
    connect(download, &QWebEngineDownloadRequest::stateChanged, download, [download](QWebEngineDownloadRequest::DownloadState state) {
        // Requested and in-progress are not ends; any other state releases every request of this
        // id, the retries included.
        if (state == QWebEngineDownloadRequest::DownloadRequested || state == QWebEngineDownloadRequest::DownloadInProgress)
            return;
        // Deferred deletion, because this request is still delivering the signal.
        for (QWebEngineDownloadRequest* request : download->parent()->findChildren<QWebEngineDownloadRequest*>(Qt::FindDirectChildrenOnly))
            if (request->id() == download->id())
                request->deleteLater();
    });
    // The engine resumes a download whose connection dropped as a new request of the same id.
    if (FSaving.contains(download->id())) {
        const TSaving& saving = FSaving.value(download->id());
        // The stored completion goes with it, so a resumed print still prints, and the record's
        // progress line is reused.
        return Follow(download, saving.Path, saving.Name, saving.Completed);
    }
    const QString address = PrintAddress(download->url(), download->page() ? download->page()->url().toString() : QString());
    // A print rule comes before the document window and the question, but only with a private
    // folder to take the file into.
    if (!FPrinting->QueueFor(address).isEmpty() && FPdfWindows->HasFolder())
        return Print(download, address);
    if (toDocumentWindow && IsPdf(download->mimeType(), download->suggestedFileName()) && FPdfWindows->HasFolder())
        return Show(download);

    // An empty path is the user's cancel, and the download is cancelled with it.
    const QString path = FPrompts->AskSaveFileName(FWindow, NameOf(download));
    if (path.isEmpty()) {
        download->cancel();
        return;
    }
    // Checked before accepting, so an unwritable place is reported with the chosen path before the
    // engine starts.
    if (const QString reason = CannotCreateReason(path); !reason.isEmpty()) {
        download->cancel();
        LogEvent(TEventLevel::Warning, TEvent::Download, QStringLiteral("download not started: cannot create %1: %2").arg(path, reason), {{"QUORVEL_RESULT", QStringLiteral("failed")}});
        FPrompts->ShowMessage(FWindow, QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
        return;
    }
    // Messages and the progress line use the chosen file's name, not the site's suggestion.
    Follow(download, path, QFileInfo(path).fileName());
}

void TDownloadSaver::Show(QWebEngineDownloadRequest* download)
{
    const QString name = NameOf(download);
    const QString path = FPdfWindows->NewFile();
    AcceptInto(download, path);
    // Not recorded in FSaving: such a download has no progress line, is not counted by Running or
    // RunningNames, and is not stopped by StopAll.
    auto* sink = new TCefStreamDownloadHandler(download);
    connect(sink, &TCefStreamDownloadHandler::Completed, this,
            [this, path, name, from = download->url()] { FPdfWindows->Open(path, name, from); });
    connect(sink, &TCefStreamDownloadHandler::Failed, this, [this, path, name](const QString& reason) {
        // The partial file in the private folder goes on failure.
        QFile::remove(path);
        LogEvent(TEventLevel::Warning, TEvent::Download, QStringLiteral("PDF %1 not shown: %2").arg(name, reason), {{"QUORVEL_RESULT", QStringLiteral("failed")}});
        FPrompts->ShowMessage(FWindow, QStringLiteral("文件“%1”下载失败：%2。").arg(name, reason));
    });
}

void TDownloadSaver::Print(QWebEngineDownloadRequest* download, const QString& address)
{
    const QString name = NameOf(download);
    const QString path = FPdfWindows->NewFile();
    // Followed with a completion step, so there is no progress line and no end message; the step
    // decides what follows.
    Follow(download, path, name, [this, path, name, address] {
        QFile file(path);
        const bool read = file.open(QIODevice::ReadOnly);
        const QByteArray document = file.readAll();
        // The temporary copy is removed as soon as it has been read, whether the read worked or
        // not.
        file.remove();
        if (!read) {
            LogEvent(TEventLevel::Warning, TEvent::Download, QStringLiteral("%1 not printed: cannot read it: %2").arg(name, file.errorString()), {{"QUORVEL_RESULT", QStringLiteral("failed")}});
            return FPrompts->ShowMessage(FWindow, QStringLiteral("文件“%1”下载失败：%2。").arg(name, file.errorString()));
        }
        // The bytes decide what the document is, not the site's name or type for it.
        if (IsPdfData(document))
            return FPrinting->Print(FWindow, TPrintWork{address, name, document, {}}, [] {});
        if (const TPrinterLanguage language = PrinterLanguageOf(document); language != TPrinterLanguage::None) {
            // No print dialog can print a printer's own language: what did not print is offered
            // for saving, in the same question that says why.
            return FPrinting->PrintRaw(address, name, document, [this, document, name](const QString& problem) {
                // With no problem reported, nothing follows.
                if (!problem.isEmpty() && FPrompts->AskChoice(FWindow, QStringLiteral("%1\n要将“%2”保存为文件吗？").arg(problem, name),
                                                              QStringLiteral("保存"), QStringLiteral("不保存")))
                    OfferToSave(FPrompts, FWindow, document, name);
            });
        }
        // Neither PDF nor a printer language: logged, then offered for saving like a failed raw
        // print.
        LogEvent(TEventLevel::Info, TEvent::Download, QStringLiteral("not printed: %1 from %2 is neither a PDF nor in a printer's language (ZPL, EPL, TSPL, ESC/POS); offered for saving")
                                        .arg(name, address));
        OfferToSave(FPrompts, FWindow, document, name);
    });
}

void TDownloadSaver::Follow(QWebEngineDownloadRequest* download, const QString& path, const QString& name, std::function<void()> completed)
{
    // Taken before accept, for the handlers and the record's key.
    const quint32 id = download->id();
    AcceptInto(download, path);

    // operator[] creates the record or, for a resumed id, reuses it with the line and handler it
    // already had.
    TSaving& saving = FSaving[id];
    saving.Path = path;
    saving.Name = name;
    saving.Completed = completed;
    // A document taken to be printed has no progress line: it is printed with no window.
    if (!saving.Line && !completed)
        saving.Line = FProgress->AddLine(name);
    // Sink is a QPointer, so a handler already destroyed reads as null here and nothing is deleted
    // twice.
    delete saving.Sink;  // the request the engine gave up on: it has nothing more to say
    saving.Sink = new TCefStreamDownloadHandler(download);
    // Copied into the handlers, since `saving` refers into the hash, which may change or drop the
    // record before they run.
    const int line = saving.Line;
    if (line)
        connect(saving.Sink, &TCefStreamDownloadHandler::DataReceived, this,
                [this, line](qint64 received, qint64 total) { FProgress->Progress(line, received, total, FWindow); });
    connect(saving.Sink, &TCefStreamDownloadHandler::Completed, this, [this, id, line, path, completed] {
        // The record goes first, so RunningNames no longer lists the file while the completion
        // step or message follows.
        FSaving.remove(id);
        FProgress->RemoveLine(line);
        NoteEvent(TEvent::Download, {{"QUORVEL_RESULT", QStringLiteral("saved")}});
        if (completed)
            completed();
        else
            FPrompts->ShowMessage(FWindow, QStringLiteral("文件下载完成\n%1").arg(QDir::toNativeSeparators(path)));
    });
    // A failure removes the record and the line the same way, then logs and tells the user with
    // the name they know.
    connect(saving.Sink, &TCefStreamDownloadHandler::Failed, this, [this, id, line, name, path](const QString& reason) {
        FSaving.remove(id);
        LogEvent(TEventLevel::Warning, TEvent::Download, QStringLiteral("download of %1 failed: %2").arg(path, reason), {{"QUORVEL_RESULT", QStringLiteral("failed")}});
        FProgress->RemoveLine(line);
        FPrompts->ShowMessage(FWindow, QStringLiteral("文件“%1”下载失败：%2。").arg(name, reason));
    });
}

QStringList TDownloadSaver::RunningNames() const
{
    QStringList names;
    // In the hash's order, not the order the downloads began.
    for (const TSaving& saving : FSaving)
        names.append(saving.Name);
    return names;
}

void TDownloadSaver::StopAll()
{
    for (const TSaving& saving : std::as_const(FSaving)) {
        if (saving.Sink)
            saving.Sink->Cancel();
        FProgress->RemoveLine(saving.Line);
    }
    FSaving.clear();
}

void OfferToSave(TPrompts* prompts, QWidget* window, const QByteArray& bytes, const QString& name)
{
    const QString path = prompts->AskSaveFileName(window, name);
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    // QSaveFile writes beside the target and renames on commit, so an existing file is replaced
    // whole or left as it was; a short write fails the same way.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        LogEvent(TEventLevel::Warning, TEvent::Download, QStringLiteral("saving %1 failed: %2").arg(path, file.errorString()), {{"QUORVEL_RESULT", QStringLiteral("failed")}});
        prompts->ShowMessage(window, QStringLiteral("文件“%1”保存失败：%2。").arg(QFileInfo(path).fileName(), file.errorString()));
        return;
    }
    prompts->ShowMessage(window, QStringLiteral("文件下载完成\n%1").arg(QDir::toNativeSeparators(path)));
}

QString CannotCreateReason(const QString& path)
{
    // A folder at the path: the reason comes from trying to open it as a file.
    if (QFileInfo(path).isDir()) {
        QFile folder(path);
        folder.open(QIODevice::WriteOnly | QIODevice::Append);  // fails, and says why
        return folder.errorString();
    }
    // "/x/a.pdf" is checked as "/x/a.pdf.download"; Append leaves an existing staging file intact,
    // and the file is removed only if this check created it.
    QFile staging(path + QStringLiteral(".download"));
    const bool existed = staging.exists();
    if (!staging.open(QIODevice::WriteOnly | QIODevice::Append))
        return staging.errorString();
    staging.close();
    if (!existed)
        staging.remove();
    return {};
}
