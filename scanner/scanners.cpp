/*
 * Connects a main window's scanners to one TScanTarget. Keyboard scanners go through the client's
 * input method module when the platform installed it, serial scanners through TSerialLines ports
 * whose lines are decoded and typed, and the scale gets the same target. TScanners owns the
 * target, and it is declared before the serial scanners and the scale, so it is destroyed after
 * them and outlives the pointer each of them holds. The destructor stops the input method module
 * from serving that target.
 */
#include "scanners.h"

#include <QStringDecoder>

#include "event_log.h"
#include "scan_target.h"
#include "scanner_keys.h"
#include "serial_lines.h"

TSerialScanners::TSerialScanners(const QStringList& ports, const QString& encoding, TScanTarget* target, QObject* parent)
    : QObject(parent), FEncoding(encoding), FTarget(target)
{
    for (const QString& path : ports) {
        auto* port = new TSerialLines(path, QStringLiteral("scanner port"), TEvent::Scanner, TSerialFraming(), QIODevice::ReadOnly, this);
        // A line ended by a tab is finished with Tab in the field; one ended by \r or \n is
        // finished with Return.
        connect(port, &TSerialLines::Line, this, [this, port](const QByteArray& line, char ending) {
            TypeLine(*port, line, ending == '\t' ? Qt::Key_Tab : Qt::Key_Return);
        });
    }
}

void TSerialScanners::TypeLine(const TSerialLines& port, const QByteArray& line, int endKey)
{
    // Stateless: a character cut off at the line's end is an error, not kept for the next line.
    QStringDecoder decoder(FEncoding.toLatin1().constData(), QStringConverter::Flag::Stateless);
    const QString text = decoder(line);
    if (decoder.hasError()) {
        LogEvent(TEventLevel::Warning, TEvent::Scanner, QStringLiteral("scanner port %1: a line of %2 bytes dropped: it is not %3 text (ScannerEncoding)")
                                           .arg(port.Path())
                                           .arg(line.size())
                                           .arg(FEncoding));
        return;
    }
    // Decoding comes first, so a line in the wrong encoding is reported as such even while no
    // field has the focus.
    if (!FTarget->FieldHasFocus()) {
        LogEvent(TEventLevel::Warning, TEvent::Scanner, QStringLiteral("scanner port %1: a code of %2 characters dropped: no field of the site has the focus")
                                           .arg(port.Path())
                                           .arg(text.size()));
        return;
    }
    FTarget->Type(TScanTarget::KeysOf(text, endKey));
    // Only the result is journaled, not the scanned text.
    NoteEvent(TEvent::Scanner, {{"QUORVEL_RESULT", QStringLiteral("typed")}});
}

TScanners::TScanners(const TScannerSetup& setup, QWidget* siteView, std::function<void(const QString&)> tell)
    : FTarget(std::make_unique<TScanTarget>(siteView))
{
    // The module serves only when a gap or a prefix can tell a scanner from a person; with a zero
    // gap and no prefix it is never asked.
    if (setup.KeyGap.count() > 0 || !setup.Prefix.Key.isEmpty()) {
        if (TScannerKeys* keys = TScannerKeys::Installed()) {
            keys->Serve(setup.KeyGap, setup.Prefix, FTarget.get());
        } else {
            const QString problem = TScannerKeys::SessionProblem();
            LogEvent(TEventLevel::Warning, TEvent::Scanner, QStringLiteral("scanner: keyboard scanners are not told from a person's typing: ") +
                                               (problem.isEmpty() ? QStringLiteral("the platform did not load the client's input method module") : problem));
        }
    }
    if (!setup.Ports.isEmpty())
        FSerial = std::make_unique<TSerialScanners>(setup.Ports, setup.Encoding, FTarget.get());
    if (!setup.Scale.Port.isEmpty())
        FScale = std::make_unique<TScale>(setup.Scale, FTarget.get(), std::move(tell));
}

TScanners::~TScanners()
{
    // A null target stops the module, so it no longer points at FTarget once FTarget is destroyed
    // after this body.
    if (TScannerKeys* keys = TScannerKeys::Installed())
        keys->Serve({}, {}, nullptr);
}

bool TScanners::Scanning() const
{
    // False when no module is installed: serial lines are typed at once and never held.
    const TScannerKeys* keys = TScannerKeys::Installed();
    return keys && keys->Scanning();
}
