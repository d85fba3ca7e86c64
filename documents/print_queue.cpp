/*
 * Talks to the CUPS print server through a library loaded at run time: it reads a queue's state,
 * sends a job and follows the job to its end, blocking on the network throughout. One connection
 * from Connect serves AskQueue, the upload and Follow in turn; each step builds an IPP request,
 * hands it to cupsDoRequest and reads the attributes of the answer. Failures come back as a
 * Chinese message for the user and an English reason for the log.
 */
#include "print_queue.h"

#include <QElapsedTimer>
#include <QThread>
#include <memory>

#include "address_patterns.h"
#include "cups_library.h"

namespace {
constexpr int kConnectMs = 5000;                         // a print server that does not answer
constexpr double kAnswerSeconds = 15.0;                  // one that stops answering
// A followed job is given up after 60 s, asking every 250 ms.
constexpr int kFollowMs = 60000;
constexpr int kFollowEveryMs = 250;
constexpr qsizetype kChunk = 64 * 1024;

// The library, once Connect() has found it: every talk with the server starts there.
const TCupsLibrary& Cups()
{
    // No check is made here: only callers that have already seen CupsLibrary() non-null, for
    // example through a live connection, may call it.
    return *CupsLibrary();
}

using THttp = std::unique_ptr<http_t, decltype(&::httpClose)>;
using TIpp = std::unique_ptr<ipp_t, decltype(&::ippDelete)>;

THttp Connect()
{
    // Without the library the pointer is null, and unique_ptr never calls a deleter on null.
    if (!CupsLibrary())
        return THttp(nullptr, nullptr);
    // A blocking connection, encrypted as the server settings ask, given up after 5 s; once it is
    // up, each answer may take 15 s.
    http_t* http = Cups().httpConnect2(Cups().cupsServer(), Cups().ippPort(), nullptr, AF_UNSPEC, Cups().cupsEncryption(), 1, kConnectMs, nullptr);
    if (http)
        Cups().httpSetTimeout(http, kAnswerSeconds, nullptr, nullptr);
    return THttp(http, Cups().httpClose);
}

QString PrinterUri(const QString& queue)
{
    char uri[HTTP_MAX_URI];
    Cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", Cups().ippPort(), "/printers/%s",
                     queue.toUtf8().constData());
    return QString::fromUtf8(uri);
}

QString LastError()
{
    return QString::fromUtf8(Cups().cupsLastErrorString());
}

QString Text(ipp_t* response, const char* name)
{
    ipp_attribute_t* attribute = Cups().ippFindAttribute(response, name, IPP_TAG_ZERO);
    QStringList values;
    for (int i = 0; attribute && i < Cups().ippGetCount(attribute); ++i)
        values.append(QString::fromUtf8(Cups().ippGetString(attribute, i, nullptr)));
    // A reasons list of just "none" becomes an empty string, as a missing attribute does.
    values.removeAll(QStringLiteral("none"));
    return values.join(QStringLiteral(", "));
}

QPageSize SizeOf(const char* media)
{
    // PWG names such as iso_a4_210x297mm are tried first, then legacy names such as A4. Sizes come
    // in hundredths of a millimetre, so 21000 x 29700 becomes 210 x 297 mm; unknown names give an
    // invalid size.
    const pwg_media_t* size = media ? Cups().pwgMediaForPWG(media) : nullptr;
    if (!size)
        size = media ? Cups().pwgMediaForLegacy(media) : nullptr;
    if (!size || size->width <= 0 || size->length <= 0)
        return {};
    return QPageSize(QSizeF(size->width / 100.0, size->length / 100.0), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
}

QString MediaName(const QPageSize& size)
{
    const QSizeF mm = size.size(QPageSize::Millimeter);
    // The reverse lookup: 210 x 297 mm asks for 21000 x 29700; the result is empty when the
    // library has no name for it.
    const pwg_media_t* media = Cups().pwgMediaForSize(qRound(mm.width() * 100), qRound(mm.height() * 100));
    return media ? QString::fromUtf8(media->pwg) : QString();
}

// The queue's state as the server tells it; `http` stays usable.
TQueueState AskQueue(http_t* http, const QString& queue)
{
    TQueueState state;
    TIpp request(Cups().ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES), Cups().ippDelete);
    Cups().ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(queue).toUtf8().constData());
    static const char* const wanted[] = {"printer-state", "printer-state-message", "printer-state-reasons", "printer-is-accepting-jobs",
                                         "printer-make-and-model", "media-default", "media-supported"};
    Cups().ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(wanted)), nullptr, wanted);
    // cupsDoRequest frees the request, so ownership is released to it; the status comes from the
    // library's last error right after.
    TIpp response(Cups().cupsDoRequest(http, request.release(), "/"), Cups().ippDelete);
    const ipp_status_t status = Cups().cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND) {
        state.Problem = QStringLiteral("打印机 %1 不存在，单据未打印。").arg(queue);
        state.Reason = QStringLiteral("no such queue");
        state.Missing = true;
        return state;
    }
    // Statuses above IPP_STATUS_OK_CONFLICTING are errors; a missing response counts the same way.
    if (!response || status > IPP_STATUS_OK_CONFLICTING) {
        state.Problem = QStringLiteral("打印服务器没有应答，单据未打印。");
        state.Reason = QStringLiteral("the print server did not answer: %1").arg(LastError());
        state.ServerDown = true;
        return state;
    }
    const QString message = Text(response.get(), "printer-state-message");
    const QString reasons = Text(response.get(), "printer-state-reasons");
    const QString said = message.isEmpty() ? reasons : message;
    ipp_attribute_t* printerState = Cups().ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
    ipp_attribute_t* accepting = Cups().ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    // A stopped queue is reported before one that refuses jobs. Either way the state is filled in
    // below, so the model and paper are known even then.
    if (printerState && Cups().ippGetInteger(printerState, 0) == IPP_PSTATE_STOPPED) {
        state.Problem = QStringLiteral("打印机 %1 暂停，单据未打印。").arg(queue);
        state.Reason = QStringLiteral("the queue is stopped") + (said.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(said));
    } else if (accepting && !Cups().ippGetBoolean(accepting, 0)) {
        state.Problem = QStringLiteral("打印机 %1 不接受打印任务，单据未打印。").arg(queue);
        state.Reason = QStringLiteral("the queue does not accept jobs") + (said.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(said));
    }
    // The print server's name for a queue without a driver, which sends every document on as it is.
    state.Model = Text(response.get(), "printer-make-and-model");
    state.Raw = state.Model == QLatin1String("Local Raw Printer");
    ipp_attribute_t* media = Cups().ippFindAttribute(response.get(), "media-default", IPP_TAG_ZERO);
    if (media)
        state.DefaultMedia = SizeOf(Cups().ippGetString(media, 0, nullptr));
    ipp_attribute_t* offered = Cups().ippFindAttribute(response.get(), "media-supported", IPP_TAG_ZERO);
    for (int i = 0; offered && i < Cups().ippGetCount(offered); ++i)
        if (const QPageSize size = SizeOf(Cups().ippGetString(offered, i, nullptr)); size.isValid())
            state.Media.append(size);
    return state;
}

// The state of every queue when the print server cannot be reached at all.
TQueueState Unreachable()
{
    TQueueState state;
    state.Problem = QStringLiteral("无法连接打印服务器，单据未打印。");
    QString missing;
    // Without the library, the reason is what CupsLibrary reports in `missing`.
    state.Reason = QStringLiteral("the print server cannot be reached: %1").arg(CupsLibrary(&missing) ? LastError() : missing);
    state.ServerDown = true;
    return state;
}

TJobEnd Failed(const QString& queue, int job, const QString& reason)
{
    return {job, QStringLiteral("打印机 %1 未能打印，单据未打印。").arg(queue), reason};
}

// Follows a job the server took until it ends, stops its queue, a minute has passed, or `stop`.
TJobEnd Follow(http_t* http, const QString& queue, int job, const std::atomic_bool& stop)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // These three ends, where the job's outcome is not known, carry a final true that the ends
        // below do not.
        if (stop)
            return {job, {}, QStringLiteral("the client closed while the job was pending"), true};
        if (clock.elapsed() >= kFollowMs)
            return {job, {}, QStringLiteral("still pending after %1 s").arg(kFollowMs / 1000), true};
        TIpp request(Cups().ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES), Cups().ippDelete);
        Cups().ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(queue).toUtf8().constData());
        Cups().ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
        TIpp response(Cups().cupsDoRequest(http, request.release(), "/"), Cups().ippDelete);
        ipp_attribute_t* jobState = response ? Cups().ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM) : nullptr;
        if (!jobState)
            return {job, {}, QStringLiteral("the print server does not tell the job's state: %1").arg(LastError()), true};
        const int stateNow = Cups().ippGetInteger(jobState, 0);
        const QString reasons = Text(response.get(), "job-state-reasons");
        if (stateNow == IPP_JSTATE_COMPLETED)
            return {job, {}, {}};
        if (stateNow == IPP_JSTATE_ABORTED || stateNow == IPP_JSTATE_CANCELED)
            return Failed(queue, job, QStringLiteral("job %1 ended unprinted (%2)").arg(job).arg(reasons));
        // The queue is asked every round too, so a queue that stops or refuses jobs mid-job ends
        // the follow.
        const TQueueState queueState = AskQueue(http, queue);
        if (stateNow == IPP_JSTATE_STOPPED || stateNow == IPP_JSTATE_HELD || !queueState.Problem.isEmpty()) {
            // Cancelled so that a held or stopped job does not stay on the queue and print after
            // the user has been told it failed.
            Cups().cupsCancelJob2(http, queue.toUtf8().constData(), job, 0);
            return Failed(queue, job,
                          QStringLiteral("job %1 held on the queue, cancelled: %2").arg(job).arg(queueState.Reason.isEmpty() ? reasons : queueState.Reason));
        }
        QThread::msleep(kFollowEveryMs);
    }
}
} // namespace

QString DirectQueueFor(const QString& address, const QList<TDirectPrintRule>& rules)
{
    // The first rule whose pattern matches wins; an empty result means no rule names a queue.
    for (const TDirectPrintRule& rule : rules)
        if (MatchesAnyPattern(address, {rule.Pattern}))
            return rule.Queue;
    return {};
}

TQueueState ReadQueue(const QString& queue)
{
    THttp http = Connect();
    return http ? AskQueue(http.get(), queue) : Unreachable();
}

QPageSize OfferedSize(const QSizeF& sizeInPoints, const QList<QPageSize>& offered)
{
    // An A4 page of 595 x 842 pt is 209.9 x 297.0 mm, within the allowed 1 mm of 210 x 297. The
    // transposed check takes a landscape 842 x 595 pt page as the same paper.
    const QSizeF mm = sizeInPoints * 25.4 / 72.0;
    const auto near = [](const QSizeF& a, const QSizeF& b) { return qAbs(a.width() - b.width()) <= 1.0 && qAbs(a.height() - b.height()) <= 1.0; };
    for (const QPageSize& size : offered) {
        const QSizeF candidate = size.size(QPageSize::Millimeter);
        if (near(mm, candidate) || near(mm.transposed(), candidate))
            return size;
    }
    return {};
}

TJobEnd RunQueueJob(const TQueueJob& job, const std::atomic_bool& stop, const std::function<void(int job)>& held)
{
    THttp http = Connect();
    const TQueueState state = http ? AskQueue(http.get(), job.Queue) : Unreachable();
    // Nothing is sent to a queue that is missing, stopped or refusing jobs, or on a server that
    // does not answer.
    if (!state.Problem.isEmpty())
        return {0, state.Problem, state.Reason};
    // A raw job goes only to a raw queue; a raw queue still takes PDF jobs.
    if (job.Raw && !state.Raw)
        return {0, QStringLiteral("打印机 %1 不是直接接收打印机语言的队列（raw），标签或小票未打印。").arg(job.Queue),
                QStringLiteral("the queue has a driver (%1), which would print the document's commands as text; a raw queue is needed")
                    .arg(state.Model.isEmpty() ? QStringLiteral("none named") : state.Model)};
    const QByteArray queue = job.Queue.toUtf8();
    const QByteArray title = job.Title.toUtf8();
    cups_option_t* options = nullptr;
    // Copies below 1 are sent as 1. cupsAddOption returns the new count, which each later call
    // must pass on.
    int count = Cups().cupsAddOption("copies", QByteArray::number(qMax(1, job.Copies)).constData(), 0, &options);
    if (!job.Pages.isEmpty())
        count = Cups().cupsAddOption("page-ranges", job.Pages.toLatin1().constData(), count, &options);
    if (!job.Sides.isEmpty())
        count = Cups().cupsAddOption("sides", job.Sides.toLatin1().constData(), count, &options);
    if (job.Media.isValid() && !MediaName(job.Media).isEmpty())
        count = Cups().cupsAddOption("media", MediaName(job.Media).toLatin1().constData(), count, &options);
    const int id = Cups().cupsCreateJob(http.get(), queue.constData(), title.constData(), count, options);
    Cups().cupsFreeOptions(count, options);
    if (id <= 0)
        return {0, QStringLiteral("打印机 %1 拒绝了打印任务，单据未打印。").arg(job.Queue), LastError()};
    // The 1 marks this as the job's last document; the server must answer CONTINUE before it takes
    // the bytes.
    bool sent = Cups().cupsStartDocument(http.get(), queue.constData(), id, title.constData(), job.Raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
    // 150 KiB goes up as 64, 64 and 22 KiB; the first failed write stops the loop.
    for (qsizetype at = 0; sent && at < job.Document.size(); at += kChunk)
        sent = Cups().cupsWriteRequestData(http.get(), job.Document.constData() + at, size_t(qMin(kChunk, job.Document.size() - at))) == HTTP_STATUS_CONTINUE;
    // The document is finished even after a failed write, which closes the request; its result is
    // combined with that of the writes.
    sent = Cups().cupsFinishDocument(http.get(), queue.constData()) == IPP_STATUS_OK && sent;
    if (!sent) {
        const QString reason = LastError();
        // A job that was created but not sent whole is cancelled, so nothing partial prints.
        Cups().cupsCancelJob2(http.get(), queue.constData(), id, 0);
        return Failed(job.Queue, id, QStringLiteral("job %1 could not be sent: %2").arg(id).arg(reason));
    }
    // The caller learns the job id before the wait, which may last a minute.
    if (held)
        held(id);
    return Follow(http.get(), job.Queue, id, stop);
}

QStringList MissingQueues(const QStringList& queues, QString* problem)
{
    QStringList missing;
    for (const QString& queue : queues) {
        const TQueueState state = ReadQueue(queue);
        if (state.Missing)
            missing.append(queue);
        else if (state.ServerDown) {
            *problem = state.Reason;
            return {};
        }
    }
    return missing;
}
