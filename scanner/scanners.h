#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>

#include "scale.h"

class QWidget;
class TScanTarget;
class TSerialLines;

// Keys this close are a keyboard scanner's unless the administrator says otherwise.
inline constexpr std::chrono::milliseconds kDefaultScannerKeyGap{15};

struct TScannerSetup {
    std::chrono::milliseconds KeyGap = kDefaultScannerKeyGap;   // keys this close are a scanner's; 0: none recognised
    TKeyChord Prefix;                                    // the key a scanner sends before each code
    QStringList Ports;                                   // serial scanners' ports
    QString Encoding = QStringLiteral("UTF-8");          // their lines': "UTF-8" or "GBK"
    TScaleSetup Scale;
};

// Serial scanners: each line a port sends is typed into the site's focused field, then Enter
// (Tab when the line ends with one). A port that is missing or goes away is opened again when
// it is back; a line that comes while no field of the site has the focus is dropped.
class TSerialScanners : public QObject {
    Q_OBJECT

public:
    TSerialScanners(const QStringList& ports, const QString& encoding, TScanTarget* target, QObject* parent = nullptr);

private:
    void TypeLine(const TSerialLines& port, const QByteArray& line, int endKey);

    QString FEncoding;
    TScanTarget* FTarget;
};

// The scanners of a main window: keyboard scanners (a burst, or a prefix) wherever the client
// stands in front of the input method, serial ones and the scale everywhere.
class TScanners {
public:
    // `tell` says something to the user over the page, for a few seconds.
    TScanners(const TScannerSetup& setup, QWidget* siteView, std::function<void(const QString&)> tell);
    ~TScanners();

    // A scanner's keys are coming (or a person's wait the few milliseconds to be told apart).
    bool Scanning() const;

private:
    std::unique_ptr<TScanTarget> FTarget;
    std::unique_ptr<TSerialScanners> FSerial;
    std::unique_ptr<TScale> FScale;
};
