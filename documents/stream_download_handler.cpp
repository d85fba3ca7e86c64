/*
 * Tracks one engine download request and turns its byte counts and state changes into
 * DataReceived, Completed and Failed signals. FEnded is the guard shared by the state handler, the
 * request's destruction and Cancel: whichever sets it first decides the outcome, and later state
 * changes are ignored, so Completed or Failed is emitted at most once. After reporting an end the
 * handler schedules its own deletion, while Cancel reports nothing. DescribeInterruptReason gives
 * the text that Failed carries.
 */
#include "stream_download_handler.h"

#include <QDir>
#include <QFile>

TCefStreamDownloadHandler::TCefStreamDownloadHandler(QWebEngineDownloadRequest* download)
    : FDownload(download), FFileName(download->downloadFileName())
{
    connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, this, [this] {
        // FDownload is a QPointer, so it reads null once the request object is gone.
        if (!FDownload || FEnded)
            return;
        const qint64 received = FDownload->receivedBytes();
        if (received > FReceived)
            emit DataReceived(received, FDownload->totalBytes());
        // The baseline is the last value seen, even a smaller one: after 500 then 100, a later 200
        // is reported again.
        FReceived = received;
    });
    // An interrupted download may never report isFinished: its state tells the end.
    connect(download, &QWebEngineDownloadRequest::stateChanged, this, &TCefStreamDownloadHandler::StateChanged);
    // A request destroyed before any end counts as a failure. NoReason falls to the default
    // message, and the handler is deleted either way.
    connect(download, &QObject::destroyed, this, [this] {
        if (!FEnded) {
            FEnded = true;
            emit Failed(DescribeInterruptReason(QWebEngineDownloadRequest::NoReason));
        }
        deleteLater();
    });
    // Handles a state the request already has when the handler is built, which no stateChanged
    // signal would report.
    StateChanged(download->state());
}

void TCefStreamDownloadHandler::Cancel()
{
    // Set before DropPartialFile, so the cancelled state that cancel() brings about finds FEnded
    // true and emits nothing.
    FEnded = true;
    DropPartialFile();
}

void TCefStreamDownloadHandler::DropPartialFile()
{
    // Once the request is gone there is neither anything to cancel nor a known directory.
    if (!FDownload)
        return;
    FDownload->cancel();
    // The name is the one captured at construction. For "report.pdf" this removes
    // "report.pdf.download" in the download directory.
    QFile::remove(QDir(FDownload->downloadDirectory()).filePath(FFileName + QStringLiteral(".download")));
}

void TCefStreamDownloadHandler::StateChanged(QWebEngineDownloadRequest::DownloadState state)
{
    if (FEnded)
        return;
    switch (state) {
    case QWebEngineDownloadRequest::DownloadCompleted:
        FEnded = true;
        emit Completed();
        break;
    case QWebEngineDownloadRequest::DownloadInterrupted:
        FEnded = true;
        // The reason is reported before the partial file is dropped. The cancel() inside
        // DropPartialFile then causes a cancelled state that the FEnded check skips.
        emit Failed(DescribeInterruptReason(FDownload->interruptReason()));
        DropPartialFile();
        break;
    case QWebEngineDownloadRequest::DownloadCancelled:
        FEnded = true;
        // A cancellation does not come through DropPartialFile here, so the partial file is left
        // as it is.
        emit Failed(DescribeInterruptReason(FDownload->interruptReason()));
        break;
    default:
        // States that are not an end, such as requested or in progress, keep the handler alive.
        return;
    }
    deleteLater();
}

QString DescribeInterruptReason(QWebEngineDownloadRequest::DownloadInterruptReason reason)
{
    using R = QWebEngineDownloadRequest;
    // Several engine reasons share one text. Any reason not listed, NoReason included, takes the
    // default branch.
    switch (reason) {
    case R::FileAccessDenied:
        return QStringLiteral("没有写入该文件的权限");
    case R::FileNoSpace:
        return QStringLiteral("磁盘空间不足");
    case R::FileNameTooLong:
        return QStringLiteral("文件名或路径太长");
    case R::FileTooLarge:
        return QStringLiteral("文件太大，磁盘无法保存");
    case R::FileVirusInfected:
    case R::FileBlocked:
    case R::FileSecurityCheckFailed:
        return QStringLiteral("文件被系统安全设置阻止");
    case R::FileFailed:
    case R::FileTransientError:
    case R::FileTooShort:
    case R::FileHashMismatch:
        return QStringLiteral("无法写入文件");
    case R::NetworkTimeout:
        return QStringLiteral("网络超时");
    case R::NetworkServerDown:
    case R::ServerUnreachable:
        return QStringLiteral("无法连接到服务器");
    case R::ServerFailed:
    case R::ServerBadContent:
        return QStringLiteral("服务器出错");
    case R::ServerUnauthorized:
    case R::ServerForbidden:
        return QStringLiteral("服务器拒绝了下载");
    case R::ServerCertProblem:
        return QStringLiteral("服务器证书有问题");
    case R::NetworkInvalidRequest:
        return QStringLiteral("下载请求无效");
    case R::NetworkFailed:
    case R::NetworkDisconnected:
    default:
        // The engine also reports a connection that broke mid-body as "cancelled by the user";
        // only the client cancels downloads, and never after accepting one.
        return QStringLiteral("网络连接中断");
    }
}
