#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPageLayout>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "print_queue.h"

class QPrinter;
class QWidget;
class TPrompts;

// What a print is of.
struct TPrintWork {
    QString Address;                                     // the page that asked to print: for the rules and the journal
    QString DocName;                                     // names the job, and the file "Print to file" offers
    QByteArray Pdf;                                      // a PDF, printed as it is; else Render lays the document out
    std::function<void(const QPageLayout& layout, std::function<void(const QByteArray& pdf, const QString& problem)> done)> Render;
};

// The address the rules judge a document's print by: its own when the site sent it, else
// `pageAddress`, that of the page that made it (a blob: or data: file).
QString PrintAddress(const QUrl& document, const QString& pageAddress);

// Every print of the client. A page a DirectPrint rule names goes straight to that rule's
// queue, with no dialog, on the page's own paper size when its CSS sets one the queue offers,
// else on the queue's default paper; any other print asks with the print dialog. To a printer a
// print is always a PDF that keeps its text, handed to the print server and followed until the
// server says how it ended; what fails is told to the user and the journal, and the print
// dialog then offers to print it elsewhere. "Print to file" writes the PDF itself. A document in
// a label or receipt printer's own language goes to its rule's queue as it is.
class TPrinting : public QObject {
public:
    TPrinting(TPrompts* prompts, QList<TDirectPrintRule> rules, QObject* parent);
    // Stops following the jobs under way and waits a moment for the work off the UI thread.
    ~TPrinting() override;

    // Prints `work` for the user at `window`; `ended` once it is over, printed or not.
    void Print(QWidget* window, const TPrintWork& work, std::function<void()> ended);
    // The queue a DirectPrint rule names for documents from `address`; "" for none.
    QString QueueFor(const QString& address) const { return DirectQueueFor(address, FRules); }
    // Sends `document`, in a printer's own language, from `address` to the queue its rule names,
    // as it is, and follows the job; `ended` once it is over: `problem` empty when it went to the
    // printer, else why not in the user's words (the journal has it; no print dialog can print it).
    void PrintRaw(const QString& address, const QString& docName, const QByteArray& document,
                  std::function<void(const QString& problem)> ended);
    // Whether a print is being handed to the print server: its PDF being made, or the job being
    // sent (not a dialog waiting for the user, nor a job the server holds, which prints whatever
    // the client does).
    bool HandingOver() const;

private:
    struct TRun;
    void Direct(std::shared_ptr<TRun> run, const QString& queue);
    void WithDialog(std::shared_ptr<TRun> run);
    // `pages`: how many the PDF has, for the journal; counted on the way when not known (-1).
    void SendToQueue(std::shared_ptr<TRun> run, const TQueueJob& job, int pages = -1);
    // Tells the user and the journal why the print did not go to `queue`, then offers the dialog.
    void Failed(std::shared_ptr<TRun> run, const QString& queue, const QString& problem, const QString& reason);
    void Produce(const std::shared_ptr<TRun>& run, const QPageLayout& layout, std::function<void(const QByteArray&, const QString&)> done);
    void End(const std::shared_ptr<TRun>& run);
    // Runs `work` on the printing's own threads (the print server's calls, qpdf, the PDF library
    // and the disk block) and hands its answer to `then` on the UI thread while this lives.
    template <typename T>
    void OffThread(std::function<T()> work, std::function<void(const T&)> then);

    // Runs `job` off the UI thread; `what` names it in the journal by its number, and `then` gets
    // its end while this lives. A job the server holds is kept in FFollowed until then: if the
    // client goes first, the journal says its end is not known.
    void RunJob(const TQueueJob& job, std::function<QString(int job)> what, std::function<void(const TJobEnd&)> then);

    // The jobs the print server holds and that are still followed, shared with the threads that
    // follow them: by a number of the client's, the journal's words for each.
    struct TFollowed {
        std::mutex Lock;
        QMap<quint64, QString> Jobs;
    };

    TPrompts* FPrompts;
    QList<TDirectPrintRule> FRules;
    int FJobs = 0;                                       // prints under way, held by the server or not
    quint64 FNextJob = 0;
    std::shared_ptr<TFollowed> FFollowed = std::make_shared<TFollowed>();
    std::shared_ptr<std::atomic_bool> FStop = std::make_shared<std::atomic_bool>(false);
    QThreadPool FPool;                                   // its own: a job followed for a minute holds a thread
};
