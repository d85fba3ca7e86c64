#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <optional>

#include "desktop_session.h"

// One program as a screen reader sees it, read from the session's AT-SPI registry by
// tests/desktop/atspi-read, which the test names as ATSPI_READ_PATH.
class TAtspiReader {
public:
    // Starts reading the program whose process is `pid`, in `session`.
    bool Start(const TDesktopSession& session, qint64 pid)
    {
        FReader.setProcessEnvironment(session.Environment());
        FReader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        TDesktopSession::Launch(FReader, QStringLiteral(ATSPI_READ_PATH), {QString::number(pid)});
        return FReader.waitForReadyRead(15000) && FReader.readLine().trimmed() == "ready";
    }

    // One command's answer, its lines (see the script).
    QStringList Read(const QString& command)
    {
        FReader.write(command.toUtf8() + '\n');
        QStringList lines;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            if (!FReader.canReadLine()) {
                FReader.waitForReadyRead(100);
                continue;
            }
            const QString line = QString::fromUtf8(FReader.readLine()).chopped(1);
            if (line == QLatin1String("end"))
                break;
            lines << line;
        }
        return lines;
    }

    // The middle of the first showing `role` named `name`, in its window; none when none shows.
    std::optional<QPoint> Where(const QString& role, const QString& name)
    {
        const QStringList where = Read(QStringLiteral("where %1\t%2").arg(role, name));
        if (where.size() != 1 || where.first().split(u' ').size() != 2)
            return std::nullopt;
        return QPoint(where.first().section(u' ', 0, 0).toInt(), where.first().section(u' ', 1, 1).toInt());
    }

    void Stop()
    {
        FReader.write("quit\n");
        FReader.waitForFinished(5000);
    }

private:
    QProcess FReader;
};
