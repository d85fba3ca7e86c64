#pragma once

#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QRegularExpression>

// Every process's children, by parent, as /proc shows them now.
inline QHash<qint64, QList<qint64>> ChildrenByParent()
{
    QHash<qint64, QList<qint64>> children;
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
        children[text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong()].append(pid);
    }
    return children;
}

// Proportional set size of one process, in KiB, from smaps_rollup.
inline qint64 PssKiB(qint64 pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    const auto match = QRegularExpression("^Pss:\\s+(\\d+) kB", QRegularExpression::MultilineOption)
                           .match(QString::fromLatin1(rollup.readAll()));
    return match.captured(1).toLongLong();
}

// Proportional set size of a process and all its descendants, in KiB.
inline qint64 TreePssKiB(qint64 root)
{
    const QHash<qint64, QList<qint64>> children = ChildrenByParent();
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree += children.value(tree[i]);
    qint64 total = 0;
    for (qint64 pid : tree)
        total += PssKiB(pid);
    return total;
}
