#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <unistd.h>

// The user a desktop session of the tests' own runs as: the test's own, or nobody for a test
// run as root (sway and the browser engine's sandbox refuse root, and a workstation's user is
// not root either).
namespace SessionUser {

constexpr uid_t kNobody = 65534;

// Makes `folder` the session user's, others allowed to look in (its programs are theirs).
inline bool Give(const QString& folder)
{
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther);
    return geteuid() != 0 || ::chown(folder.toLocal8Bit().constData(), kNobody, kNobody) == 0;
}

// What the session's user runs of the tests' own (the client, a script, a helper), at a path it
// may run it from: as root, a copy in a folder of this process's own that anyone may enter, made
// once; the checkout may be in a folder only its owner enters (root's home, a mktemp folder),
// and is never opened to others for it. The path itself when no copy can be made.
inline QString Program(const QString& path)
{
    if (geteuid() != 0)
        return path;
    static QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("quorvel-programs-XXXXXX")));
    static QHash<QString, QString> copies;
    if (const auto copy = copies.constFind(path); copy != copies.cend())
        return *copy;
    const QFileDevice::Permissions everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther;
    // The copy keeps the file's name: a process is found by its command line.
    const QString copy = folder.filePath(QStringLiteral("%1/%2").arg(copies.size()).arg(QFileInfo(path).fileName()));
    if (!folder.isValid() || !QFile::setPermissions(folder.path(), everyone) || !QDir().mkpath(QFileInfo(copy).path()) ||
        !QFile::setPermissions(QFileInfo(copy).path(), everyone) || !QFile::copy(path, copy) || !QFile::setPermissions(copy, everyone))
        return path;
    copies.insert(path, copy);
    return copy;
}

// Starts `program` as the session's user (one of the tests' own given by its path: from where
// that user may run it).
inline void Launch(QProcess& process, const QString& program, const QStringList& arguments)
{
    if (geteuid() == 0)
        process.start(QStringLiteral("setpriv"), QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                                             QDir::isAbsolutePath(program) ? Program(program) : program} + arguments);
    else
        process.start(program, arguments);
}

} // namespace SessionUser
