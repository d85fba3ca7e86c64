#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <vector>

class QTimer;
class QWidget;
class TScanTarget;

// The key a scanner sends before each code; an empty Key for none.
struct TScannerPrefix {
    bool Ctrl = false;
    bool Alt = false;
    bool Shift = false;
    bool Super = false;
    QString Key;                                         // "F12", "B", "Pause", "ScrollLock", "Insert"
};

// Keys this close are a keyboard scanner's unless the administrator says otherwise.
inline constexpr std::chrono::milliseconds kDefaultScannerKeyGap{15};

struct TScannerSetup {
    std::chrono::milliseconds KeyGap = kDefaultScannerKeyGap;   // keys this close are a scanner's; 0: none recognised
    TScannerPrefix Prefix;
    QStringList Ports;                                   // serial scanners' ports
    QString Encoding = QStringLiteral("UTF-8");          // their lines': "UTF-8" or "GBK"
};

// Serial scanners: each line a port sends is typed into the site's focused field, then Enter
// (Tab when the line ends with one). A port that is missing or goes away is opened again when
// it is back; a line that comes while no field of the site has the focus is dropped.
class TSerialScanners : public QObject {
    Q_OBJECT

public:
    TSerialScanners(const QStringList& ports, const QString& encoding, TScanTarget* target, QObject* parent = nullptr);
    ~TSerialScanners() override;

    // The longest line kept: longer is no scanner's code.
    static constexpr qsizetype kLongestLine = 4096;
    static constexpr std::chrono::milliseconds kReopen{1000};

    // Why this user may not open `port`, or "" (it may be missing: a scanner not plugged in).
    static QString AccessProblem(const QString& port);

private:
    struct TPort;
    void Open(TPort& port);
    void Read(TPort& port);
    static bool SameDevice(const TPort& port);
    void Lost(TPort& port, const QString& why);
    void TypeLine(const TPort& port, const QByteArray& line, int endKey);

    QString FEncoding;
    TScanTarget* FTarget;
    std::vector<std::unique_ptr<TPort>> FPorts;
    QTimer* FReopen;
};

// The scanners of a main window: keyboard scanners (a burst, or a prefix) wherever the client
// stands in front of the input method, serial ones everywhere.
class TScanners {
public:
    TScanners(const TScannerSetup& setup, QWidget* siteView);
    ~TScanners();

    // A scanner's keys are coming (or a person's wait the few milliseconds to be told apart).
    bool Scanning() const;

private:
    std::unique_ptr<TScanTarget> FTarget;
    std::unique_ptr<TSerialScanners> FSerial;
};
