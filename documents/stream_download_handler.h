#pragma once

#include <QObject>
#include <QPointer>
#include <QWebEngineDownloadRequest>

// Follows one accepted download from its first chunk to its end and reports both.
// The engine writes the data to "<file>.download" and puts it in place only when the
// download is complete, so a failed download never replaces the chosen file.
// The handler deletes itself once it has reported the end.
class TCefStreamDownloadHandler : public QObject {
    Q_OBJECT
public:
    explicit TCefStreamDownloadHandler(QWebEngineDownloadRequest* download);

    QString FileName() const { return FFileName; }
    // Stops the download for good, telling nothing; nothing of it is kept.
    void Cancel();

Q_SIGNALS:
    // More data arrived: `received` bytes of `total` (-1 when the size is not known).
    void DataReceived(qint64 received, qint64 total);
    void Completed();
    void Failed(const QString& reason);

private:
    // Stops the engine's download and removes the partial "<file>.download" it would keep to
    // resume later: nothing here resumes, and on a full disk the space is wanted back.
    void DropPartialFile();
    void StateChanged(QWebEngineDownloadRequest::DownloadState state);

    QPointer<QWebEngineDownloadRequest> FDownload;
    QString FFileName;
    qint64 FReceived = 0;
    bool FEnded = false;
};

// Why a download stopped, in words for the user.
QString DescribeInterruptReason(QWebEngineDownloadRequest::DownloadInterruptReason reason);
