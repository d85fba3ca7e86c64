#include "scanners.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QStringDecoder>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include "event_log.h"
#include "scan_target.h"
#include "scanner_keys.h"

struct TSerialScanners::TPort {
    QString Path;
    QSerialPort* Serial = nullptr;                       // while open
    QByteArray Pending;                                  // a line not ended yet
    bool Overlong = false;                               // the line now coming is dropped
    QString Problem;                                     // why it is not open, as last journaled
};

TSerialScanners::TSerialScanners(const QStringList& ports, const QString& encoding, TScanTarget* target, QObject* parent)
    : QObject(parent), FEncoding(encoding), FTarget(target), FReopen(new QTimer(this))
{
    for (const QString& path : ports) {
        FPorts.push_back(std::make_unique<TPort>());
        FPorts.back()->Path = path;
        Open(*FPorts.back());
    }
    connect(FReopen, &QTimer::timeout, this, [this] {
        for (auto& port : FPorts) {
            if (port->Serial && !SameDevice(*port))
                Lost(*port, QStringLiteral("the port is gone"));
            if (!port->Serial)
                Open(*port);
        }
    });
    FReopen->start(kReopen);
}

TSerialScanners::~TSerialScanners() = default;

QString TSerialScanners::AccessProblem(const QString& port)
{
    const QByteArray path = QFile::encodeName(port);
    if (!QFileInfo::exists(port) || ::access(path.constData(), R_OK | W_OK) == 0)
        return {};
    return QStringLiteral("this user may not open it (a serial port's users are in its group, usually dialout)");
}

void TSerialScanners::Open(TPort& port)
{
    auto* serial = new QSerialPort(port.Path, this);
    if (!serial->open(QIODevice::ReadOnly)) {
        QString problem = serial->errorString();
        if (serial->error() == QSerialPort::PermissionError)
            problem += QStringLiteral("; ") + AccessProblem(port.Path);
        else if (serial->error() == QSerialPort::DeviceNotFoundError)
            problem = QStringLiteral("not there (a scanner not plugged in?)");
        if (problem != port.Problem)
            LogEvent(TEventLevel::Warning, QStringLiteral("scanner port %1 not open: %2; tried again every second").arg(port.Path, problem));
        port.Problem = problem;
        delete serial;
        return;
    }
    LogEvent(TEventLevel::Info, QStringLiteral("scanner port %1 open").arg(port.Path));
    port.Problem.clear();
    port.Serial = serial;
    port.Pending.clear();
    port.Overlong = false;
    connect(serial, &QSerialPort::readyRead, this, [this, &port] { Read(port); });
    connect(serial, &QSerialPort::errorOccurred, this, [this, &port](QSerialPort::SerialPortError error) {
        if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError)
            Lost(port, port.Serial ? port.Serial->errorString() : QString());
    });
}

bool TSerialScanners::SameDevice(const TPort& port)
{
    // Not every engine of the serial port tells a hang-up: a port whose name is gone, or now
    // names another device (plugged again, a by-id link), is no longer the one open.
    struct stat named {}, open {};
    return ::stat(QFile::encodeName(port.Path).constData(), &named) == 0 && ::fstat(int(port.Serial->handle()), &open) == 0 &&
           named.st_rdev == open.st_rdev && named.st_ino == open.st_ino;
}

void TSerialScanners::Read(TPort& port)
{
    if (!port.Serial)
        return;
    port.Pending += port.Serial->readAll();
    while (true) {
        qsizetype end = -1;
        for (qsizetype i = 0; i < port.Pending.size() && end < 0; ++i)
            if (port.Pending[i] == '\r' || port.Pending[i] == '\n' || port.Pending[i] == '\t')
                end = i;
        if (end < 0)
            break;
        const QByteArray line = port.Pending.left(end);
        const char ending = port.Pending[end];
        port.Pending.remove(0, end + 1);
        if (port.Overlong) {
            port.Overlong = false;
            continue;
        }
        if (!line.isEmpty())                             // the \n of \r\n, or a blank line
            TypeLine(port, line, ending == '\t' ? Qt::Key_Tab : Qt::Key_Return);
    }
    if (port.Pending.size() > kLongestLine) {
        if (!port.Overlong)
            LogEvent(TEventLevel::Warning, QStringLiteral("scanner port %1: a line longer than %2 bytes dropped").arg(port.Path).arg(kLongestLine));
        port.Overlong = true;
        port.Pending.clear();
    }
}

void TSerialScanners::Lost(TPort& port, const QString& why)
{
    if (!port.Serial)
        return;
    LogEvent(TEventLevel::Warning, QStringLiteral("scanner port %1 lost: %2; opened again when it is back").arg(port.Path, why));
    port.Problem = QStringLiteral("lost");
    port.Serial->deleteLater();
    port.Serial->disconnect(this);
    port.Serial = nullptr;
    port.Pending.clear();
}

void TSerialScanners::TypeLine(const TPort& port, const QByteArray& line, int endKey)
{
    // Stateless: a character cut off at the line's end is an error, not kept for the next line.
    QStringDecoder decoder(FEncoding.toLatin1().constData(), QStringConverter::Flag::Stateless);
    const QString text = decoder(line);
    if (decoder.hasError()) {
        LogEvent(TEventLevel::Warning, QStringLiteral("scanner port %1: a line of %2 bytes dropped: it is not %3 text (ScannerEncoding)")
                                           .arg(port.Path)
                                           .arg(line.size())
                                           .arg(FEncoding));
        return;
    }
    if (!FTarget->FieldHasFocus()) {
        LogEvent(TEventLevel::Warning, QStringLiteral("scanner port %1: a code of %2 characters dropped: no field of the site has the focus")
                                           .arg(port.Path)
                                           .arg(text.size()));
        return;
    }
    FTarget->Type(TScanTarget::KeysOf(text, endKey));
}

TScanners::TScanners(const TScannerSetup& setup, QWidget* siteView) : FTarget(std::make_unique<TScanTarget>(siteView))
{
    if (setup.KeyGap.count() > 0 || !setup.Prefix.Key.isEmpty()) {
        if (TScannerKeys* keys = TScannerKeys::Installed()) {
            keys->Serve(setup.KeyGap, setup.Prefix, FTarget.get());
        } else {
            const QString problem = TScannerKeys::SessionProblem();
            LogEvent(TEventLevel::Warning, QStringLiteral("scanner: keyboard scanners are not told from a person's typing: ") +
                                               (problem.isEmpty() ? QStringLiteral("the platform did not load the client's input method module") : problem));
        }
    }
    if (!setup.Ports.isEmpty())
        FSerial = std::make_unique<TSerialScanners>(setup.Ports, setup.Encoding, FTarget.get());
}

TScanners::~TScanners()
{
    if (TScannerKeys* keys = TScannerKeys::Installed())
        keys->Serve({}, {}, nullptr);
}

bool TScanners::Scanning() const
{
    const TScannerKeys* keys = TScannerKeys::Installed();
    return keys && keys->Scanning();
}
