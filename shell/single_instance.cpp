#include "single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include "event_log.h"

TSingleInstance::TSingleInstance(const QString& folder)
    : FSocketPath(QDir(folder).filePath(QStringLiteral("quorvel-erp.socket"))),
      FLock(QDir(folder).filePath(QStringLiteral("quorvel-erp.lock")))
{
    // Only a holder that is gone frees the lock, never its age.
    FLock.setStaleLockTime(0);
}

QString TSingleInstance::DefaultFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    return folder;
}

bool TSingleInstance::Claim()
{
    if (FLock.tryLock(0)) {
        // A socket file left by a client that crashed would stop listen(): it is ours now.
        QLocalServer::removeServer(FSocketPath);
        FServer = std::make_unique<QLocalServer>();
        FServer->setSocketOptions(QLocalServer::UserAccessOption);
        connect(FServer.get(), &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* peer = FServer->nextPendingConnection()) {
                connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
                peer->disconnectFromServer();
                emit Activated();
            }
        });
        // Without it a second start cannot bring this window to the front: say so.
        if (!FServer->listen(FSocketPath))
            LogEvent(TEventLevel::Warning, TEvent::Client, QStringLiteral("a second start cannot reach this one: cannot listen on %1: %2")
                                               .arg(FSocketPath, FServer->errorString()));
        return true;
    }
    // The first instance may hold the lock but not listen yet: give it a moment.
    const QDeadlineTimer deadline(3000);
    do {
        QLocalSocket socket;
        socket.connectToServer(FSocketPath);
        if (socket.waitForConnected(500)) {
            socket.waitForDisconnected(1000);
            return false;
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return false;
}
