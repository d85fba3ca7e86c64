/*
 * Keeps one serial port open and cuts what it sends into lines. The constructor tries to open the
 * port once. After that, a timer checks every kReopen whether the path still names the open
 * device, and opens the port again whenever none is open. Lost closes the port after an error or a
 * vanished device, and the next tick retries. Read gathers bytes in FPending and emits Line for
 * each non-empty piece ended by \r, \n or \t. FProblem keeps the last journaled reason, so a port
 * that stays missing is reported once rather than every second.
 */
#include "serial_lines.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include "event_log.h"

TSerialLines::TSerialLines(const QString& path, const QString& what, TEvent event, const TSerialFraming& framing, QIODevice::OpenMode mode,
                           QObject* parent)
    : QObject(parent), FPath(path), FWhat(what), FEvent(event), FFraming(framing), FMode(mode), FReopen(new QTimer(this))
{
    Open();
    // Lost runs before Open in the same tick, so a device that was plugged in again is reopened
    // without waiting a further second.
    connect(FReopen, &QTimer::timeout, this, [this] {
        if (FSerial && !SameDevice())
            Lost(QStringLiteral("the port is gone"));
        if (!FSerial)
            Open();
    });
    FReopen->start(kReopen);
}

QString TSerialLines::AccessProblem(const QString& port)
{
    const QByteArray path = QFile::encodeName(port);
    // A missing port, or one this user can both read and write, has no access problem. Only an
    // existing node that lacks either right gets the group hint.
    if (!QFileInfo::exists(port) || ::access(path.constData(), R_OK | W_OK) == 0)
        return {};
    return QStringLiteral("this user may not open it (a serial port's users are in its group, usually dialout)");
}

void TSerialLines::Open()
{
    auto* serial = new QSerialPort(FPath, this);
    // The settings are applied after the port opens. The chain stops at the first step that fails,
    // and errorString then reports that failure.
    const bool open = serial->open(FMode) && serial->setBaudRate(FFraming.Baud) && serial->setDataBits(FFraming.DataBits) &&
                      serial->setParity(FFraming.Parity) && serial->setStopBits(FFraming.StopBits);
    if (!open) {
        QString problem = serial->errorString();
        if (serial->error() == QSerialPort::PermissionError)
            problem += QStringLiteral("; ") + AccessProblem(FPath);
        else if (serial->error() == QSerialPort::DeviceNotFoundError)
            problem = QStringLiteral("not there (not plugged in?)");
        // The same problem twice in a row is journaled only once.
        if (problem != FProblem)
            LogEvent(TEventLevel::Warning, FEvent, QStringLiteral("%1 %2 not open: %3; tried again every second").arg(FWhat, FPath, problem),
                     {{"QUORVEL_PORT", FPath}, {"QUORVEL_STATE", QStringLiteral("missing")}});
        FProblem = problem;
        delete serial;
        return;
    }
    LogEvent(TEventLevel::Info, FEvent, QStringLiteral("%1 %2 open").arg(FWhat, FPath), {{"QUORVEL_PORT", FPath}, {"QUORVEL_STATE", QStringLiteral("open")}});
    FProblem.clear();
    FSerial = serial;
    // A freshly opened port starts with no partial line and no overlong state left from the port
    // before it.
    FPending.clear();
    FOverlong = false;
    connect(serial, &QSerialPort::readyRead, this, &TSerialLines::Read);
    connect(serial, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // A timeout is not a loss. Any other error closes the port, and the timer opens it again.
        if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError)
            Lost(FSerial ? FSerial->errorString() : QString());
    });
}

bool TSerialLines::Write(const QByteArray& bytes)
{
    return FSerial && FSerial->write(bytes) == bytes.size();
}

bool TSerialLines::SameDevice() const
{
    // Not every engine of the serial port tells a hang-up: a port whose name is gone, or now
    // names another device (plugged again, a by-id link), is no longer the one open.
    struct stat named {}, open {};
    // The path and the open handle must agree on both device number and inode. A path that now
    // leads to another node counts as gone.
    return ::stat(QFile::encodeName(FPath).constData(), &named) == 0 && ::fstat(int(FSerial->handle()), &open) == 0 &&
           named.st_rdev == open.st_rdev && named.st_ino == open.st_ino;
}

void TSerialLines::Read()
{
    if (!FSerial)
        return;
    FPending += FSerial->readAll();
    while (true) {
        qsizetype end = -1;
        // Finds the first end byte of the three kinds. For example, "ab\r\ncd\n" gives "ab", then
        // an empty piece for the \n that is skipped, then "cd".
        for (qsizetype i = 0; i < FPending.size() && end < 0; ++i)
            if (FPending[i] == '\r' || FPending[i] == '\n' || FPending[i] == '\t')
                end = i;
        if (end < 0)
            break;
        const QByteArray line = FPending.left(end);
        const char ending = FPending[end];
        FPending.remove(0, end + 1);
        // This is the tail of a line already dropped as overlong. Its text is discarded up to its
        // end byte, and the lines after it are read normally.
        if (FOverlong) {
            FOverlong = false;
            continue;
        }
        if (!line.isEmpty())                             // the \n of \r\n, or a blank line
            emit Line(line, ending);
    }
    // Every complete line has been taken by now, so FPending holds one unfinished line. Past
    // kLongestLine bytes it is cleared, and the rest of it is skipped up to its end byte, with one
    // warning for each such line.
    if (FPending.size() > kLongestLine) {
        if (!FOverlong)
            LogEvent(TEventLevel::Warning, FEvent, QStringLiteral("%1 %2: a line longer than %3 bytes dropped").arg(FWhat, FPath).arg(kLongestLine));
        FOverlong = true;
        FPending.clear();
    }
}

void TSerialLines::Lost(const QString& why)
{
    if (!FSerial)
        return;
    LogEvent(TEventLevel::Warning, FEvent, QStringLiteral("%1 %2 lost: %3; opened again when it is back").arg(FWhat, FPath, why),
             {{"QUORVEL_PORT", FPath}, {"QUORVEL_STATE", QStringLiteral("lost")}});
    FProblem = QStringLiteral("lost");
    // Lost may run inside the port's own errorOccurred signal, so the port is deleted later rather
    // than at once. Disconnecting keeps any later signal from reaching Read or Lost.
    FSerial->deleteLater();
    FSerial->disconnect(this);
    FSerial = nullptr;
    FPending.clear();
}
