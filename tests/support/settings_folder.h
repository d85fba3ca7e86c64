#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

// A settings folder's files: path in the folder -> content. "F/" in a content stands for the
// folder where it starts a path (not inside another path, a temporary folder's random name may
// end in F), and never in a .pem file (its base64 may hold "+F/"); a path ending in "/" is made
// a folder, which cannot be read as a file.
using TSettingsFiles = QList<QPair<QString, QByteArray>>;

// Makes `folder` hold exactly these files (and an empty client.conf.d/); false if one could
// not be written.
inline bool WriteSettingsFolder(const QString& folder, TSettingsFiles files)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + "/client.conf.d");
    for (auto& [path, content] : files) {
        if (path.endsWith('/')) {
            QDir().mkpath(folder + '/' + path);
            continue;
        }
        QFile file(folder + '/' + path);
        if (!path.endsWith(".pem"))
            content = QString::fromUtf8(content)
                          .replace(QRegularExpression(QStringLiteral("(^|[^A-Za-z0-9_.-])F/")), QStringLiteral("\\1") + folder + u'/')
                          .toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
    }
    return true;
}

// What --check-config said on its standard error, less its word on this machine's kernel: a
// machine that makes no user namespace for the engine's sandbox (the other release's root is a
// chroot, which cannot) is not the workstation a test's settings describe.
inline QString CheckConfigSaid(QProcess& check)
{
    static const QRegularExpression sandbox(QStringLiteral("^warning: Sandbox: this kernel refuses [^\n]*\n"),
                                            QRegularExpression::MultilineOption);
    return QString::fromUtf8(check.readAllStandardError()).remove(sandbox);
}
