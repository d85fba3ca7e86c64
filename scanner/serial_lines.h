#pragma once

#include <QByteArray>
#include <QObject>

#include "event_log.h"
#include <QSerialPort>
#include <QString>
#include <chrono>

class QTimer;

// How a serial port is set up: its speed and framing ("8N1": data bits, parity, stop bits).
struct TSerialFraming {
    qint32 Baud = 9600;
    QSerialPort::DataBits DataBits = QSerialPort::Data8;
    QSerialPort::Parity Parity = QSerialPort::NoParity;
    QSerialPort::StopBits StopBits = QSerialPort::OneStop;
};

// A serial device that sends lines of text: a scanner, a scale. The port is kept open: a port
// that is missing or goes away (an adapter unplugged) is opened again when it is back, each
// second, and the journal says so, naming the port as `what` ("scanner port", "scale port"),
// its lines of kind `event`.
// A line ends with \r, \n or \t; one longer than kLongestLine is dropped whole.
class TSerialLines : public QObject {
    Q_OBJECT

public:
    TSerialLines(const QString& path, const QString& what, TEvent event, const TSerialFraming& framing, QIODevice::OpenMode mode,
                 QObject* parent = nullptr);

    static constexpr qsizetype kLongestLine = 4096;
    static constexpr std::chrono::milliseconds kReopen{1000};

    // Why this user may not open `port`, or "" (it may be missing: a device not plugged in).
    static QString AccessProblem(const QString& port);

    const QString& Path() const { return FPath; }
    bool IsOpen() const { return FSerial != nullptr; }
    // Why the port is not open, as last journaled; "" while it is.
    const QString& Problem() const { return FProblem; }
    bool Write(const QByteArray& bytes);

signals:
    // A line, without its end: \r, \n or \t.
    void Line(const QByteArray& line, char ending);

private:
    void Open();
    void Read();
    bool SameDevice() const;
    void Lost(const QString& why);

    QString FPath;
    QString FWhat;
    TEvent FEvent;
    TSerialFraming FFraming;
    QIODevice::OpenMode FMode;
    QSerialPort* FSerial = nullptr;                      // while open
    QByteArray FPending;                                 // a line not ended yet
    bool FOverlong = false;                              // the line now coming is dropped
    QString FProblem;
    QTimer* FReopen;
};
