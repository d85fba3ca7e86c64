#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <memory>

// One client per user session. The first instance holds a lock and listens on a local
// socket; a later one finds the lock, asks the first to come forward, and leaves.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder`: where the lock and the socket live (the user's runtime folder).
    explicit TSingleInstance(const QString& folder);

    // True when this is the first instance. Otherwise the running one has been asked to
    // come forward (waiting for it briefly if it is still starting).
    bool Claim();

    static QString DefaultFolder();

Q_SIGNALS:
    // Another start was asked for: bring the window forward.
    void Activated();

private:
    QString FSocketPath;
    QLockFile FLock;
    std::unique_ptr<QLocalServer> FServer;
};
