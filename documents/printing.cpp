/*
 * Carries each print from a page to the print server or to a file, with the blocking work done on
 * the class's own pool and the answers returned on the UI thread. Print sends a page that a rule
 * names to Direct and any other to WithDialog. Both get the PDF through Produce and pass it to
 * SendToQueue, which runs the job through RunJob. One shared TRun carries a print through these
 * callbacks, and its Job flag makes FJobs count that print at most once. FFollowed and FStop are
 * shared with the pool threads, so they outlive the object for any work still running.
 */
#include "printing.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QPdfDocument>
#include <QPointer>
#include <QPrinter>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include "event_log.h"
#include "pdf_printing.h"
#include "prompts.h"

namespace {
// The margins of a page laid out for a queue: what browsers print with.
const QMarginsF kMargins(10, 10, 10, 10);

// How long the client, as it goes, waits for the printing's work under way: a job being followed
// stops at its next look.
constexpr int kStopWaitMs = 1500;

// The number of pages of a PDF and the size of its first page, in points; 0 and empty when it
// is no PDF.
struct TPdfShape {
    int Pages = 0;
    QSizeF First;
};
// The bytes are copied because QBuffer needs a QByteArray it can point to. A load that fails gives
// a page count of 0, so First stays empty.
TPdfShape ShapeOf(const QByteArray& pdf)
{
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    return {document.pageCount(), document.pageCount() > 0 ? document.pagePointSize(0) : QSizeF()};
}

// Maps the dialog's duplex choice to the IPP "sides" keywords. DuplexAuto is sent as long edge.
QString Sides(QPrinter::DuplexMode duplex)
{
    switch (duplex) {
    case QPrinter::DuplexLongSide:
    case QPrinter::DuplexAuto:
        return QStringLiteral("two-sided-long-edge");
    case QPrinter::DuplexShortSide:
        return QStringLiteral("two-sided-short-edge");
    case QPrinter::DuplexNone:
        break;
    }
    return QStringLiteral("one-sided");
}
// The journal's line for a job `queue` took: `what` is "ADDRESS -> QUEUE (job N, ...)".
void LogTaken(const QString& queue, const QString& what, const TJobEnd& end)
{
    // An unknown end is still logged as taken, but as a warning that carries the reason.
    if (end.Unknown)
        LogEvent(TEventLevel::Warning, TEvent::Print, QStringLiteral("print state unknown: %1: %2").arg(what, end.Reason),
                 {{"QUORVEL_QUEUE", queue}, {"QUORVEL_RESULT", QStringLiteral("unknown")}});
    else
        LogEvent(TEventLevel::Info, TEvent::Print, QStringLiteral("print sent: %1").arg(what),
                 {{"QUORVEL_QUEUE", queue}, {"QUORVEL_RESULT", QStringLiteral("sent")}});
}

// The journal's line for a print that did not go to `queue`.
void LogFailed(const QString& address, const QString& queue, const QString& reason)
{
    LogEvent(TEventLevel::Warning, TEvent::Print, QStringLiteral("print failed: %1 -> %2: %3").arg(address, queue, reason),
             {{"QUORVEL_QUEUE", queue}, {"QUORVEL_RESULT", QStringLiteral("refused")}, {"QUORVEL_REASON", reason}});
}
} // namespace

QString PrintAddress(const QUrl& document, const QString& pageAddress)
{
    // Only a document the site sent has an address of its own. A blob: or data: document has
    // another scheme, so it is judged by the page that made it.
    const bool sent = document.scheme() == QLatin1String("http") || document.scheme() == QLatin1String("https");
    return sent ? document.toString() : pageAddress;
}

struct TPrinting::TRun {
    QPointer<QWidget> Window;
    TPrintWork Work;
    std::function<void()> Ended;
    bool Job = false;                                    // counted in FJobs
};

TPrinting::TPrinting(TPrompts* prompts, QList<TDirectPrintRule> rules, QObject* parent)
    : QObject(parent), FPrompts(prompts), FRules(std::move(rules))
{
    // Threads that mostly wait on the print server: a few jobs followed at once leave room for the next print.
    FPool.setMaxThreadCount(8);
}

// The stop flag goes first so that threads following a job quit at their next look. The held jobs
// are logged and cleared under the lock before waiting, which is bounded by kStopWaitMs.
TPrinting::~TPrinting()
{
    *FStop = true;
    {
        // Held by the print server, these print whatever the client does: only their end is not known.
        const std::lock_guard lock(FFollowed->Lock);
        for (const QString& what : std::as_const(FFollowed->Jobs))
            LogEvent(TEventLevel::Warning, TEvent::Print, QStringLiteral("print state unknown: %1: the client closed before its end was known").arg(what));
        FFollowed->Jobs.clear();
    }
    FPool.waitForDone(kStopWaitMs);
}

bool TPrinting::HandingOver() const
{
    const std::lock_guard lock(FFollowed->Lock);
    // FJobs counts every print under way, and the held jobs are taken from it. For example, 3
    // prints with 2 held gives true: one is still being made or sent.
    return FJobs > FFollowed->Jobs.size();
}

void TPrinting::RunJob(const TQueueJob& job, std::function<QString(int job)> what, std::function<void(const TJobEnd&)> then)
{
    // The client's own key for FFollowed, not the server's job number. The pre-increment makes the
    // first key 1.
    const quint64 number = ++FNextJob;
    // Runs on the pool thread. The journal's words are built before the lock is taken, which keeps
    // the locked section short.
    const auto held = [followed = FFollowed, number, what = std::move(what)](int id) {
        const QString words = what(id);
        const std::lock_guard lock(followed->Lock);
        followed->Jobs.insert(number, words);
    };
    OffThread<TJobEnd>([job, held, stop = FStop] { return RunQueueJob(job, *stop, held); },
                       [followed = FFollowed, number, then = std::move(then)](const TJobEnd& end) {
                           {
                               const std::lock_guard lock(followed->Lock);
                               // Removed on the UI thread before `then` runs, because `then` may
                               // open a dialog or end the print.
                               followed->Jobs.remove(number);
                           }
                           then(end);
                       });
}

template <typename T>
void TPrinting::OffThread(std::function<T()> work, std::function<void(const T&)> then)
{
    // The watcher's parent is this, so if this is destroyed first the watcher goes with it and
    // `then` never runs. The watcher deletes itself later, once `then` has had the result.
    auto* watcher = new QFutureWatcher<T>(this);
    connect(watcher, &QFutureWatcher<T>::finished, this, [watcher, then = std::move(then)] {
        then(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(&FPool, std::move(work)));
}

void TPrinting::Print(QWidget* window, const TPrintWork& work, std::function<void()> ended)
{
    // Shared because every callback below keeps the run alive until it ends.
    auto run = std::make_shared<TRun>();
    run->Window = window;
    run->Work = work;
    run->Ended = std::move(ended);
    const QString queue = DirectQueueFor(work.Address, FRules);
    if (queue.isEmpty())
        WithDialog(run);
    else
        Direct(run, queue);
}

void TPrinting::Produce(const std::shared_ptr<TRun>& run, const QPageLayout& layout, std::function<void(const QByteArray&, const QString&)> done)
{
    // A PDF that is given wins over Render and ignores the layout. With neither, the result is an
    // empty PDF with the problem "there is nothing to print".
    if (!run->Work.Pdf.isEmpty() || !run->Work.Render)
        return done(run->Work.Pdf, run->Work.Pdf.isEmpty() ? QStringLiteral("there is nothing to print") : QString());
    run->Work.Render(layout, std::move(done));
}

void TPrinting::Direct(std::shared_ptr<TRun> run, const QString& queue)
{
    // The guard keeps a run that is already counted from being counted twice.
    if (!run->Job) {
        run->Job = true;
        ++FJobs;
    }
    OffThread<TQueueState>([queue] { return ReadQueue(queue); }, [this, run, queue](const TQueueState& state) {
        if (!state.Problem.isEmpty())
            return Failed(run, queue, state.Problem, state.Reason);
        // A page is laid out on the queue's own paper, unless its style asks for a size of its own.
        const QPageSize paper = state.DefaultMedia.isValid() ? state.DefaultMedia : QPageSize(QPageSize::A4);
        Produce(run, QPageLayout(paper, QPageLayout::Portrait, kMargins, QPageLayout::Millimeter),
                [this, run, queue, state, paper](const QByteArray& pdf, const QString& problem) {
                    if (!problem.isEmpty())
                        return Failed(run, queue, QStringLiteral("单据未能排版，未打印。"), problem);
                    OffThread<TPdfShape>([pdf] { return ShapeOf(pdf); }, [this, run, queue, state, paper, pdf](const TPdfShape& shape) {
                        TQueueJob job;
                        job.Queue = queue;
                        job.Title = run->Work.DocName;
                        job.Document = pdf;
                        job.Media = OfferedSize(shape.First, state.Media);
                        // A rendered first page that is not the paper's size means the page's CSS
                        // asked for its own size. For example, 100×150 mm on an A4 queue that
                        // lacks that size fails here. A given PDF never fails this check, and its
                        // media stays invalid, which means the queue's default.
                        const bool ownSize = run->Work.Render && !OfferedSize(shape.First, {paper}).isValid();
                        if (ownSize && !job.Media.isValid()) {
                            // Points to millimetres: 283.46 × 25.4 / 72 ≈ 100.
                            const QSizeF mm = shape.First * 25.4 / 72.0;
                            const QString size = QStringLiteral("%1 × %2 mm").arg(qRound(mm.width())).arg(qRound(mm.height()));
                            return Failed(run, queue, QStringLiteral("打印机 %1 没有单据要求的纸张（%2），单据未打印。").arg(queue, size),
                                          QStringLiteral("the page asks for paper of %1, which the queue does not offer").arg(size));
                        }
                        // The page count is already known from the shape, so SendToQueue does not
                        // read the PDF again.
                        SendToQueue(run, job, shape.Pages);
                    });
                });
    });
}

void TPrinting::SendToQueue(std::shared_ptr<TRun> run, const TQueueJob& job, int pages)
{
    // Only the dialog path gets here with -1. ShapeOf gives 0 or more, so the second call never
    // recurses again.
    if (pages < 0) {
        // Counted off the UI thread: a long PDF takes a while to read.
        return OffThread<int>([pdf = job.Document] { return ShapeOf(pdf).Pages; },
                              [this, run, job](const int& counted) { SendToQueue(run, job, counted); });
    }
    const auto what = [address = run->Work.Address, queue = job.Queue, pages](int id) {
        return QStringLiteral("%1 -> %2 (job %3, %4 pages)").arg(address, queue, QString::number(id), QString::number(pages));
    };
    RunJob(job, what, [this, run, queue = job.Queue, what](const TJobEnd& end) {
        if (!end.Problem.isEmpty())
            return Failed(run, queue, end.Problem, end.Reason);
        // The job was printed or its end is unknown; either way the print is over and no dialog
        // follows.
        LogTaken(queue, what(end.Job), end);
        End(run);
    });
}

void TPrinting::PrintRaw(const QString& address, const QString& docName, const QByteArray& document,
                         std::function<void(const QString& problem)> ended)
{
    TQueueJob job;
    job.Queue = QueueFor(address);
    job.Title = docName;
    job.Document = document;
    job.Raw = true;
    // Counted without a TRun, and uncounted when the job ends.
    ++FJobs;
    const auto what = [address, queue = job.Queue, bytes = job.Document.size()](int id) {
        return QStringLiteral("%1 -> %2 (job %3, raw, %4 bytes)").arg(address, queue, QString::number(id), QString::number(bytes));
    };
    RunJob(job, what, [this, address, job, what, ended = std::move(ended)](const TJobEnd& end) {
        --FJobs;
        // A raw document is never offered the dialog, since only its rule's queue can take it as
        // it is.
        if (!end.Problem.isEmpty()) {
            LogFailed(address, job.Queue, end.Reason);
            return ended(end.Problem);
        }
        LogTaken(job.Queue, what(end.Job), end);
        // Taken by the printer's queue: offering it again could print it twice.
        ended({});
    });
}

// The fallback to the dialog also uncounts the run while the user chooses.
void TPrinting::Failed(std::shared_ptr<TRun> run, const QString& queue, const QString& problem, const QString& reason)
{
    LogFailed(run->Work.Address, queue, reason);
    FPrompts->ShowMessage(run->Window, problem);
    WithDialog(run);
}

void TPrinting::WithDialog(std::shared_ptr<TRun> run)
{
    // A dialog waiting for the user is not handing over, so the run is uncounted until a printer
    // is chosen.
    if (run->Job) {
        run->Job = false;
        --FJobs;
    }
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(run->Work.DocName);
    // A cancelled dialog ends the print with nothing sent.
    if (!FPrompts->AskPrinter(run->Window, printer.get()))
        return End(run);
    run->Job = true;
    ++FJobs;
    // The paper chosen in the dialog wins over the page's own.
    Produce(run, printer->pageLayout(), [this, run, printer](const QByteArray& pdf, const QString& problem) {
        if (!problem.isEmpty()) {
            LogEvent(TEventLevel::Warning, TEvent::Print, QStringLiteral("print failed: %1: %2").arg(run->Work.Address, problem));
            FPrompts->ShowMessage(run->Window, QStringLiteral("打印失败：%1。").arg(problem));
            return End(run);
        }
        // "Print to file" writes the PDF with the chosen page ranges and ends the print whether or
        // not the write fails; no queue is involved.
        if (printer->outputFormat() == QPrinter::PdfFormat) {
            OffThread<QString>(
                [pdf, path = printer->outputFileName(), pages = printer->pageRanges()] { return WritePdf(pdf, path, pages); },
                [this, run](const QString& problem) {
                    if (!problem.isEmpty()) {
                        LogEvent(TEventLevel::Warning, TEvent::Print, QStringLiteral("print to file failed: %1: %2").arg(run->Work.Address, problem));
                        FPrompts->ShowMessage(run->Window, QStringLiteral("打印失败：%1。").arg(problem));
                    }
                    End(run);
                });
            return;
        }
        TQueueJob job;
        // The printer chosen in the dialog is used as the queue's name.
        job.Queue = printer->printerName();
        job.Title = run->Work.DocName;
        job.Document = pdf;
        job.Copies = printer->copyCount();
        job.Pages = printer->pageRanges().toString();
        job.Sides = Sides(printer->duplex());
        job.Media = printer->pageLayout().pageSize();
        // The page count is left at -1, so SendToQueue counts the pages off the UI thread.
        SendToQueue(run, job);
    });
}

void TPrinting::End(const std::shared_ptr<TRun>& run)
{
    // Uncounts the run once, even when End follows another uncount, and then calls Ended if one
    // was given.
    if (run->Job) {
        run->Job = false;
        --FJobs;
    }
    if (run->Ended)
        run->Ended();
}
