#pragma once

#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

// One value of the client's settings and where it came from: "(build)" or "FILE:LINE".
struct TSetting {
    QString Value;
    QString Origin;
};

// The settings in effect, or what is wrong with them: a start uses them only when there are
// no problems, never half of them.
struct TSettings {
    QMap<QString, TSetting> Values;
    QStringList Problems;                                // "FILE:LINE: what is wrong"
};

// The keys an administrator may set, in the order --check-config prints them.
const QStringList& SettingKeys();

// What is wrong with `value` for `key`, as "it must ..."; empty when it is good. The build's
// own values pass the same rules when it is configured.
QString CheckValue(const QString& key, const QString& value);

// The same as a line for the administrator, "Key is "value": it must ..."; empty when good.
QString ValueProblem(const QString& key, const QString& value);

// The certificates of a TrustedAuthorities value (a PEM file); empty with `problem` set when
// the file cannot be read or holds none.
QList<QSslCertificate> ReadAuthorities(const QString& path, QString* problem);

// The files of a settings folder in the order they are read, a later value winning: the answer
// the package recorded at install (debconf.conf), the administrator's client.conf, then the
// drop-ins client.conf.d/*.conf by name.
QStringList SettingsFiles(const QString& folder);

// `defaults` with `files` read over them. Each file holds `Key=Value` lines and `#` comments;
// a file that does not exist counts as empty.
TSettings ReadSettings(const TSettings& defaults, const QStringList& files);

// The values the client was built with, each from "(build)".
TSettings BuildSettings();

// "Key=Value (origin)" for each key, the lines --check-config prints.
QStringList DescribeSettings(const TSettings& settings);
// The print queues the DirectPrint rules name, each once.
QStringList DirectPrintQueues(const TSettings& settings);
// Whether keyboard scanners are told from a person's typing (a gap, or a prefix).
bool KeyboardScannersWanted(const TSettings& settings);
// The scale's serial port ScalePort names; "" for none.
QString ScalePort(const TSettings& settings);
// The serial ports ScannerPorts names.
QStringList ScannerPorts(const TSettings& settings);
// The site's host when the site is plain http on another machine, where the engine counts it as
// no secure origin (Qt 6.4 gives its page processes no way to be told otherwise) and the page's
// requests for notifications, the camera and the clipboard never come; "" otherwise.
QString InsecureSiteHost(const TSettings& settings);
// The origins TrustedOrigins lists, as "scheme://host[:port]".
QStringList TrustedOrigins(const TSettings& settings);
// The engine's hardening the settings undo, one line each for --check-config and the journal.
QStringList UndoneHardening(const TSettings& settings);
// Whether the engine's page processes are to run in their sandbox (Sandbox is not "off").
bool SandboxWanted(const TSettings& settings);

struct TBrowserSetup;
struct TClientIdentity;

// The workstation's certificate and key the settings name, read and checked (client_identity.h);
// empty when none is named or they cannot be used.
TClientIdentity ClientIdentity(const TSettings& settings, QString* problem = nullptr, QStringList* warnings = nullptr);

// Puts the settings' site, document-link patterns and trusted authorities into `setup`, the
// authorities trusted besides the system's store; and makes the Proxy setting the process's
// way out, for the engine and the sign-in alike: call it before the engine starts.
void ApplySettings(const TSettings& settings, TBrowserSetup* setup);
