#pragma once

#include <QByteArray>
#include <atomic>
#include <functional>
#include <QList>
#include <QPageSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

// A print that goes straight to a print queue: a page whose address holds Pattern.
struct TDirectPrintRule {
    QString Pattern;
    QString Queue;
};

// The queue a print of the page at `address` goes straight to: that of the first rule whose
// pattern the address holds (ASCII case ignored, as for the other patterns); "" for none.
QString DirectQueueFor(const QString& address, const QList<TDirectPrintRule>& rules);

// What the print server (the one libcups finds: CUPS_SERVER, client.conf, else this machine's)
// says of a queue. The calls block, within a time limit: run them off the UI thread.
struct TQueueState {
    QString Problem;                                     // why no job can go there, to the user; "" when one can
    QString Reason;                                      // the same for the journal, with the server's words
    bool Missing = false;                                // the server has no such queue
    bool ServerDown = false;                             // the server could not be asked
    QString Model;                                       // its driver's make and model
    bool Raw = false;                                    // it has no driver: takes a printer's own language as it is
    QPageSize DefaultMedia;                              // invalid when the queue names none
    QList<QPageSize> Media;                              // the sizes it offers
};
TQueueState ReadQueue(const QString& queue);

// The size among `offered` that is `size` (either way round, within a millimetre); invalid when none.
QPageSize OfferedSize(const QSizeF& sizeInPoints, const QList<QPageSize>& offered);

// A PDF for a queue, with what the print dialog chose (nothing chosen: the queue's defaults); or
// a document in the printer's own language (Raw), which goes to the printer as it is.
struct TQueueJob {
    QString Queue;
    QString Title;
    QByteArray Document;
    bool Raw = false;
    int Copies = 1;
    QString Pages;                                       // "1-3,5"; "" for all
    QString Sides;                                       // "two-sided-long-edge" and the like; "" for the queue's
    QPageSize Media;                                     // invalid for the queue's
};
struct TJobEnd {
    int Job = 0;                                         // the server's number, once it took the job
    QString Problem;                                     // to the user; "" when printed or not known to have failed
    QString Reason;                                      // for the journal
    bool Unknown = false;                                // taken, but how it ended is not known (Reason says why)
};
// Checks the queue (a stopped queue would take the job and hold it; a queue with a driver would
// print a raw document's commands as text), sends the document, and follows
// the job for up to a minute, or until `stop` is set: a job the server refuses, aborts or
// cancels, or that stops its queue, has failed, and none is left on the queue. `held(job)` is
// called, on the calling thread, once the server holds the whole document as job number `job`.
TJobEnd RunQueueJob(const TQueueJob& job, const std::atomic_bool& stop, const std::function<void(int job)>& held = {});

// The queues among `queues` that the print server does not have, or why it could not be asked.
QStringList MissingQueues(const QStringList& queues, QString* problem);
