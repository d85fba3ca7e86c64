#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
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

// Starts `program` as the session's user.
inline void Launch(QProcess& process, const QString& program, const QStringList& arguments)
{
    if (geteuid() == 0)
        process.start(QStringLiteral("setpriv"), QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + arguments);
    else
        process.start(program, arguments);
}

} // namespace SessionUser
