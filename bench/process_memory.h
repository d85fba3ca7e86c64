#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QRegularExpression>

// Proportional set size of a process and all its descendants, in KiB, from smaps_rollup.
inline qint64 TreePssKiB(qint64 root)
{
    QHash<qint64, qint64> parentOf;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold spaces, so read after the last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        parentOf[pid] = fields.value(1).toLongLong();
    }
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
            if (it.value() == tree[i])
                tree.append(it.key());
    qint64 total = 0;
    for (qint64 pid : tree) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        const auto match = QRegularExpression("^Pss:\\s+(\\d+) kB", QRegularExpression::MultilineOption)
                               .match(QString::fromLatin1(rollup.readAll()));
        total += match.captured(1).toLongLong();
    }
    return total;
}
