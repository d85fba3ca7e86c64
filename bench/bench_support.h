#pragma once

// What the benchmarks share: reading processes from /proc, ending them, timing, medians.
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <unistd.h>

// The fields of /proc/PID/stat after "pid (name) ": the state first (field 3 of proc(5)), then
// the parent's pid, and so on. The name may hold spaces, so they are read after the last ')'.
// None when the process is gone.
inline QList<QByteArray> StatFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// Every process's children, by parent, as /proc shows them now.
inline QHash<qint64, QList<qint64>> ChildrenByParent()
{
    QHash<qint64, QList<qint64>> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QList<QByteArray> fields = StatFields(pid);
        if (!fields.isEmpty())
            children[fields.value(1).toLongLong()].append(pid);
    }
    return children;
}

// The number after "field:" in a /proc file of `pid` ("Pss:  123 kB", "Threads:  4"); 0 when
// the process is gone.
inline qint64 ProcNumber(qint64 pid, const char* file, const char* field)
{
    QFile text(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!text.open(QIODevice::ReadOnly))
        return 0;
    const auto match = QRegularExpression(QStringLiteral("^%1:\\s+(\\d+)").arg(QLatin1String(field)),
                                          QRegularExpression::MultilineOption)
                           .match(QString::fromLatin1(text.readAll()));
    return match.captured(1).toLongLong();
}

// The CPU time a process has used so far, user and system, in seconds; 0 when it is gone.
inline double CpuSeconds(qint64 pid)
{
    // utime and stime, fields 14 and 15 of proc(5).
    const QList<QByteArray> fields = StatFields(pid);
    return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Proportional set size of one process, in KiB.
inline qint64 PssKiB(qint64 pid)
{
    return ProcNumber(pid, "smaps_rollup", "Pss");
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

// Ends a program started in a process group of its own, and everything it started: asked to
// end first (a client then removes its run's folder), killed if it has not within 10 s.
inline void EndTree(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGTERM);
    if (!process.waitForFinished(10000)) {
        ::kill(-pid_t(pid), SIGKILL);
        process.waitForFinished(5000);
    }
}

inline qint64 NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

inline double Median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
