/*
 * Starts xdg-open with the address and returns at once. The process object deletes itself after
 * xdg-open ends or fails to start. A failure reaches `failed` only while `context` still exists.
 */
#include "desktop_browser.h"

#include <QPointer>
#include <QProcess>

void OpenInDesktopBrowser(const QUrl& url, QObject* context, std::function<void(const QString& reason)> failed)
{
    // No parent: the browser it starts must not end with the client, nor with the window.
    auto* opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    // FullyEncoded percent-encodes spaces and non-ASCII characters, so xdg-open gets the whole
    // address as one plain argument.
    opener->setArguments({url.toString(QUrl::FullyEncoded)});
    // Null input and output keep xdg-open and the browser it starts away from the client's own
    // streams.
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, receiver = QPointer<QObject>(context), failed](int exitCode, QProcess::ExitStatus status) {
                         opener->deleteLater();
                         // A crash or a nonzero exit, such as xdg-open finding no browser, counts
                         // as a failure; exit code 0 after a normal exit is the only success.
                         if (receiver && (status != QProcess::NormalExit || exitCode != 0))
                             failed(QStringLiteral("xdg-open ended with status %1").arg(exitCode));
                     });
    QObject::connect(opener, &QProcess::errorOccurred, opener,
                     [opener, receiver = QPointer<QObject>(context), failed](QProcess::ProcessError error) {
                         // A process that fails to start never emits finished, so this is its only
                         // cleanup; other errors end in the finished handler above.
                         if (error != QProcess::FailedToStart)
                             return;
                         opener->deleteLater();
                         if (receiver)
                             failed(QStringLiteral("xdg-open cannot be started: %1").arg(opener->errorString()));
                     });
    opener->start();
}
