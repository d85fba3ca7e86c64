#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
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
