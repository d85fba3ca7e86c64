/*
 * Builds the client's settings from the build's defaults and the administrator's Key=Value files,
 * checks every value with the rules the build shares, and turns the result into the browser's
 * setup. BuildSettings gives one default per key, tagged "(build)"; SettingsFiles names the files
 * in reading order; ReadSettings checks the defaults, then reads each file line by line, so that a
 * later good value replaces an earlier one and a refused value leaves the previous one in place
 * with a problem recorded. ApplySettings then converts the checked values into TBrowserSetup and
 * sets the process-wide proxy. The remaining functions read lists back out of checked values or
 * report which protections the settings turn off.
 */
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QUrl>

#include "browser_setup.h"
#include "build_settings.h"
#include "setting_rules.h"

namespace {
// The names as they stand in the settings files, and the keys of TSettings::Values.
const QString kSiteUrl = QStringLiteral("SiteUrl");
const QString kDocumentLinkPatterns = QStringLiteral("DocumentLinkPatterns");
const QString kTrustedAuthorities = QStringLiteral("TrustedAuthorities");
const QString kProxy = QStringLiteral("Proxy");
const QString kDocumentWindowPatterns = QStringLiteral("DocumentWindowPatterns");
const QString kOtherSites = QStringLiteral("OtherSites");
const QString kIdleReset = QStringLiteral("IdleReset");
const QString kHangNotice = QStringLiteral("HangNotice");
const QString kHangReload = QStringLiteral("HangReload");
const QString kMetricsFile = QStringLiteral("MetricsFile");
const QString kDirectPrint = QStringLiteral("DirectPrint");
const QString kSitePermissions = QStringLiteral("SitePermissions");
const QString kScannerKeyGap = QStringLiteral("ScannerKeyGap");
const QString kScannerPrefix = QStringLiteral("ScannerPrefix");
const QString kScannerPorts = QStringLiteral("ScannerPorts");
const QString kScannerEncoding = QStringLiteral("ScannerEncoding");
const QString kScalePort = QStringLiteral("ScalePort");
const QString kScaleBaud = QStringLiteral("ScaleBaud");
const QString kScaleFraming = QStringLiteral("ScaleFraming");
const QString kScaleRequest = QStringLiteral("ScaleRequest");
const QString kScaleKey = QStringLiteral("ScaleKey");
const QString kScaleUnit = QStringLiteral("ScaleUnit");
const QString kScaleEndKey = QStringLiteral("ScaleEndKey");
const QString kTrustedOrigins = QStringLiteral("TrustedOrigins");
const QString kClientCertificate = QStringLiteral("ClientCertificate");
const QString kClientKey = QStringLiteral("ClientKey");
const QString kClientCertificateOrigins = QStringLiteral("ClientCertificateOrigins");
const QString kJavaScriptJit = QStringLiteral("JavaScriptJit");
const QString kWebGL = QStringLiteral("WebGL");
const QString kSandbox = QStringLiteral("Sandbox");

// Lists every key in SettingKeys order. Both CheckValue and ReadSettings use it for a name they do
// not know.
QString UnknownKey(const QString& key)
{
    return QStringLiteral("unknown key \"%1\"; the keys are %2").arg(key, SettingKeys().join(QStringLiteral(", ")));
}
} // namespace

// The order here sets the order of DescribeSettings' lines and of the keys in the unknown-key
// message. ReadSettings refuses any key missing from this list, even one that CheckValue has a
// rule for.
const QStringList& SettingKeys()
{
    static const QStringList keys{kSiteUrl, kDocumentLinkPatterns, kTrustedAuthorities, kProxy, kDocumentWindowPatterns, kOtherSites,
                                  kTrustedOrigins, kClientCertificate, kClientKey, kClientCertificateOrigins, kIdleReset, kHangNotice, kHangReload, kDirectPrint, kSitePermissions, kScannerKeyGap, kScannerPrefix,
                                  kScannerPorts, kScannerEncoding, kScalePort, kScaleBaud, kScaleFraming, kScaleRequest,
                                  kScaleKey, kScaleUnit, kScaleEndKey, kMetricsFile, kJavaScriptJit, kWebGL, kSandbox};
    return keys;
}

// Returns every certificate it could parse, even when it sets *problem, and leaves *problem
// untouched when all is well, so the caller passes an empty string. For example, a file with three
// BEGIN blocks of which two parse gives two certificates and "1 of its 3 certificates cannot be
// read".
QList<QSslCertificate> ReadAuthorities(const QString& path, QString* problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    const QByteArray pem = file.readAll();
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(pem, QSsl::Pem);
    // Qt passes over a block it cannot read without a word: the site would then be refused with
    // an authority the administrator believes installed.
    const qsizetype blocks = pem.count("-----BEGIN CERTIFICATE-----");
    // The marker count only detects blocks that were lost; a file with no certificate at all is
    // caught by the isEmpty test first.
    if (authorities.isEmpty())
        *problem = QStringLiteral("%1 holds no PEM certificate").arg(path);
    else if (authorities.size() < blocks)
        *problem = QStringLiteral("%1: %2 of its %3 certificates cannot be read").arg(path).arg(blocks - authorities.size()).arg(blocks);
    return authorities;
}

// Returns "" for a good value, or the reason phrased as "it must ...". The shared rules are tried
// first; the keys handled below need Qt to look at paths or files, and anything else is an unknown
// key.
QString CheckValue(const QString& key, const QString& value)
{
    // Each key's rule, from the rules the build's check shares; the authorities' file is read here.
    using TRule = std::string (*)(const std::string&);
    // Built once, on the first call. Each value reaches its rule as UTF-8 through toStdString.
    static const QHash<QString, TRule> rules{
        {kSiteUrl, CheckSiteUrl},           {kDocumentLinkPatterns, CheckDocumentLinkPatterns},
        {kProxy, CheckProxy},               {kDocumentWindowPatterns, CheckDocumentWindowPatterns},
        {kOtherSites, CheckOtherSites},     {kTrustedOrigins, CheckTrustedOrigins},
        {kJavaScriptJit, CheckOnOff},       {kWebGL, CheckOnOff},
        {kSandbox, CheckOnOff},             {kIdleReset, CheckIdleReset},
        {kHangNotice, CheckHangNotice},     {kHangReload, CheckHangReload},
        {kDirectPrint, CheckDirectPrint},   {kSitePermissions, CheckSitePermissions},
        {kScannerKeyGap, CheckScannerKeyGap}, {kScannerPrefix, CheckScannerPrefix},
        {kScannerPorts, CheckScannerPorts}, {kScannerEncoding, CheckScannerEncoding},
        {kScalePort, CheckScalePort},       {kScaleBaud, CheckScaleBaud},
        {kScaleFraming, CheckScaleFraming}, {kScaleRequest, CheckScaleRequest},
        {kScaleKey, CheckScaleKey},         {kScaleUnit, CheckScaleUnit},
        {kScaleEndKey, CheckScaleEndKey}};
    if (const TRule rule = rules.value(key))
        return QString::fromStdString(rule(value.toStdString()));
    // Only the form of the path is checked: absolute and ending in ".prom". "%u" is neither
    // required nor expanded here, so "metrics.prom" is refused because it is relative.
    if (key == kMetricsFile)
        return value.isEmpty() || (QFileInfo(value).isAbsolute() && value.endsWith(QLatin1String(".prom")))
                   ? QString()
                   : QStringLiteral("it must be empty (no metrics) or the absolute path of a .prom file, \"%u\" standing for the user's name, "
                                    "for example \"/run/quorvel-erp/metrics/%u.prom\"");
    // Only that the path is absolute. Whether the files exist and belong together is left to
    // ReadSettings, once every file has been read.
    if (key == kClientCertificate || key == kClientKey)
        return value.isEmpty() || QFileInfo(value).isAbsolute() ? QString() : QStringLiteral("it must be empty or the absolute path of a PEM file");
    if (key == kClientCertificateOrigins) {
        const auto origins = TrustedOriginList(value.toStdString());
        if (value.isEmpty() || (!origins.empty() && std::all_of(origins.begin(), origins.end(), [](const std::string& origin) {
                                    return origin.rfind("https://", 0) == 0;
                                })))
            return {};
        return QStringLiteral("it must be empty (the site's origin alone) or https:// origins separated by \";\", each a host name with "
                              "an optional port and no path, each once, for example \"https://files.example.com\"");
    }
    // The file is read here, so a missing or partly unreadable file is reported when the settings
    // are read; ApplySettings reads it again.
    if (key == kTrustedAuthorities) {
        if (value.isEmpty())
            return {};  // the system's store alone
        if (!QFileInfo(value).isAbsolute())
            return QStringLiteral("it must be the absolute path of a PEM file of certificate authorities");
        QString problem;
        ReadAuthorities(value, &problem);
        return problem;
    }
    return UnknownKey(key);
}

// Gives, for example, Proxy is "x": it must ..., or "" when CheckValue finds nothing wrong.
QString ValueProblem(const QString& key, const QString& value)
{
    const QString problem = CheckValue(key, value);
    return problem.isEmpty() ? problem : QStringLiteral("%1 is \"%2\": %3").arg(key, value, problem);
}

QStringList SettingsFiles(const QString& folder)
{
    const QDir dir(folder);
    QStringList files{dir.filePath(QStringLiteral("debconf.conf")), dir.filePath(QStringLiteral("client.conf"))};
    const QDir dropIns(dir.filePath(QStringLiteral("client.conf.d")));
    // Directories and system entries named *.conf are listed as well, so ReadSettings tries to
    // open them like any other file.
    const QStringList names = dropIns.entryList({QStringLiteral("*.conf")}, QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot,
                                                QDir::Name);
    for (const QString& name : names)
        files.append(dropIns.filePath(name));
    return files;
}

// The defaults are checked first, so a bad build value is reported with its "(build)" origin
// before any file is looked at.
TSettings ReadSettings(const TSettings& defaults, const QStringList& files)
{
    TSettings settings = defaults;
    for (auto value = defaults.Values.cbegin(); value != defaults.Values.cend(); ++value)
        if (const QString problem = ValueProblem(value.key(), value->Value); !problem.isEmpty())
            settings.Problems.append(value->Origin + QStringLiteral(": ") + problem);
    for (const QString& path : files) {
        // A missing file is passed over without a word. A dangling symlink is not existing but is
        // a link, so it falls through, fails to open and is reported.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            settings.Problems.append(QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString()));
            continue;
        }
        // Counts every line, blank lines and comments included, so "path:number" matches the line
        // in the file.
        int number = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            ++number;
            // Only whole-line comments; a '#' after a value is part of the value.
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const QString where = QStringLiteral("%1:%2").arg(path).arg(number);
            const qsizetype equals = line.indexOf(u'=');
            if (equals <= 0) {
                settings.Problems.append(where + QStringLiteral(": not a Key=Value line: \"%1\"").arg(line));
                continue;
            }
            const QString key = line.left(equals).trimmed();
            const QString value = line.mid(equals + 1).trimmed();
            // The key must match exactly, case included.
            if (!SettingKeys().contains(key)) {
                settings.Problems.append(where + QStringLiteral(": ") + UnknownKey(key));
                continue;
            }
            // A refused value keeps whatever the defaults or an earlier file set.
            if (const QString problem = ValueProblem(key, value); !problem.isEmpty()) {
                settings.Problems.append(where + QStringLiteral(": ") + problem);
                continue;
            }
            // The origin "path:line" goes into DescribeSettings and into later problem messages.
            settings.Values[key] = {value, where};
        }
    }
    // The certificate and its key, checked together once every file is read.
    if (QString problem; !settings.Values.value(kClientCertificate).Value.isEmpty() || !settings.Values.value(kClientKey).Value.isEmpty()) {
        ClientIdentity(settings, &problem);
        if (!problem.isEmpty())
            settings.Problems.append(QStringLiteral("%1: ClientCertificate, ClientKey: %2")
                                         .arg(settings.Values.value(settings.Values.value(kClientKey).Value.isEmpty() ? kClientCertificate : kClientKey).Origin,
                                              problem));
    }
    return settings;
}

// Null problem and warnings pointers are sent to locals, so callers such as ApplySettings may
// ignore both. With no certificate it returns an empty identity, and reports a problem if a key
// was given alone. Otherwise ReadClientIdentity reads the pair, and the ClientCertificateOrigins
// are appended; "" adds none.
TClientIdentity ClientIdentity(const TSettings& settings, QString* problem, QStringList* warnings)
{
    QString unused;
    QStringList unheard;
    problem = problem ? problem : &unused;
    warnings = warnings ? warnings : &unheard;
    const QString certificate = settings.Values.value(kClientCertificate).Value;
    const QString key = settings.Values.value(kClientKey).Value;
    if (certificate.isEmpty()) {
        if (!key.isEmpty())
            *problem = QStringLiteral("ClientKey needs the certificate it is the key of in ClientCertificate");
        return TClientIdentity();
    }
    TClientIdentity identity = ReadClientIdentity(certificate, key, problem, warnings);
    for (const std::string& origin : TrustedOriginList(settings.Values.value(kClientCertificateOrigins).Value.toStdString()))
        identity.Origins.append(QString::fromStdString(origin));
    return identity;
}

// Sets a value for each of the 30 keys in SettingKeys, so after ReadSettings every lookup finds a
// value with an origin.
TSettings BuildSettings()
{
    const QString build = QStringLiteral("(build)");
    TSettings settings;
    settings.Values[kSiteUrl] = {QString::fromUtf8(kBuildSiteUrl), build};
    settings.Values[kDocumentLinkPatterns] = {QString::fromUtf8(kBuildDocumentLinkPatterns), build};
    settings.Values[kTrustedAuthorities] = {QString(), build};
    settings.Values[kProxy] = {QStringLiteral("system"), build};
    settings.Values[kDocumentWindowPatterns] = {QString(), build};
    settings.Values[kOtherSites] = {QStringLiteral("desktop-browser"), build};
    settings.Values[kTrustedOrigins] = {QString(), build};
    settings.Values[kClientCertificate] = {QString(), build};
    settings.Values[kClientKey] = {QString(), build};
    settings.Values[kClientCertificateOrigins] = {QString(), build};
    settings.Values[kIdleReset] = {QString(), build};
    // Written in whole seconds, with any fraction dropped by duration_cast; ReadSettings still
    // checks the result against the HangNotice and HangReload rules.
    settings.Values[kHangNotice] = {QStringLiteral("%1s").arg(std::chrono::duration_cast<std::chrono::seconds>(THangTimes().Notice).count()), build};
    settings.Values[kHangReload] = {QStringLiteral("%1s").arg(std::chrono::duration_cast<std::chrono::seconds>(THangTimes().Reload).count()), build};
    settings.Values[kDirectPrint] = {QString(), build};
    // By default notifications and full screen are allowed without asking, and any other request
    // is asked.
    settings.Values[kSitePermissions] = {QStringLiteral("notifications fullscreen"), build};
    settings.Values[kScannerKeyGap] = {QStringLiteral("%1ms").arg(kDefaultScannerKeyGap.count()), build};
    settings.Values[kScannerPrefix] = {QString(), build};
    settings.Values[kScannerPorts] = {QString(), build};
    settings.Values[kScannerEncoding] = {QStringLiteral("UTF-8"), build};
    settings.Values[kScalePort] = {QString(), build};
    settings.Values[kScaleBaud] = {QStringLiteral("9600"), build};
    settings.Values[kScaleFraming] = {QStringLiteral("8N1"), build};
    settings.Values[kScaleRequest] = {QString(), build};
    settings.Values[kScaleKey] = {QStringLiteral("F9"), build};
    settings.Values[kScaleUnit] = {QStringLiteral("kg"), build};
    settings.Values[kScaleEndKey] = {QStringLiteral("none"), build};
    settings.Values[kMetricsFile] = {QStringLiteral("/run/quorvel-erp/metrics/%u.prom"), build};
    settings.Values[kJavaScriptJit] = {QStringLiteral("off"), build};
    settings.Values[kWebGL] = {QStringLiteral("off"), build};
    settings.Values[kSandbox] = {QStringLiteral("on"), build};
    return settings;
}

// One line per key in SettingKeys order. "(build)" stays as it is, and a file origin is wrapped in
// parentheses, as in "Proxy=direct (client.conf:4)".
QStringList DescribeSettings(const TSettings& settings)
{
    QStringList lines;
    for (const QString& key : SettingKeys()) {
        const TSetting setting = settings.Values.value(key);
        lines.append(QStringLiteral("%1=%2 %3").arg(key, setting.Value, setting.Origin.startsWith(u'(')
                                                                            ? setting.Origin
                                                                            : u'(' + setting.Origin + u')'));
    }
    return lines;
}

// Each queue once, in the order of the first rule that names it: "inv>A;po>B;x>A" gives A, B.
QStringList DirectPrintQueues(const TSettings& settings)
{
    QStringList queues;
    for (const auto& rule : DirectPrintRules(settings.Values.value(kDirectPrint).Value.toStdString()))
        if (!queues.contains(QString::fromStdString(rule.second)))
            queues.append(QString::fromStdString(rule.second));
    return queues;
}

QStringList ScannerPorts(const TSettings& settings)
{
    QStringList ports;
    for (const std::string& path : ScannerPortPaths(settings.Values.value(kScannerPorts).Value.toStdString()))
        ports.append(QString::fromStdString(path));
    return ports;
}

QString ScalePort(const TSettings& settings)
{
    return settings.Values.value(kScalePort).Value;
}

// True when burst detection is on (a gap above 0) or a prefix key is set; serial ports do not
// count.
bool KeyboardScannersWanted(const TSettings& settings)
{
    return ScannerKeyGapMs(settings.Values.value(kScannerKeyGap).Value.toStdString()) > 0 ||
           !ScannerPrefixKey(settings.Values.value(kScannerPrefix).Value.toStdString()).Key.empty();
}

QStringList TrustedOrigins(const TSettings& settings)
{
    QStringList origins;
    for (const std::string& origin : TrustedOriginList(settings.Values.value(kTrustedOrigins).Value.toStdString()))
        origins.append(QString::fromStdString(origin));
    return origins;
}

// One line for each protection the settings turn off: each http: trusted origin, the JIT, WebGL
// and the sandbox. With the build's defaults and no http: origin the list is empty.
QStringList UndoneHardening(const TSettings& settings)
{
    QStringList lines;
    for (const QString& origin : TrustedOrigins(settings))
        if (origin.startsWith(QLatin1String("http:")))
            lines.append(QStringLiteral("TrustedOrigins: %1 is not https: what it serves can be changed on its way to the workstation").arg(origin));
    if (settings.Values.value(kJavaScriptJit).Value == QLatin1String("on"))
        lines.append(QStringLiteral("JavaScriptJit=on: the engine compiles the pages' scripts to machine code (and runs WebAssembly), "
                                    "where most attacks on an engine without security fixes begin"));
    if (settings.Values.value(kWebGL).Value == QLatin1String("on"))
        lines.append(QStringLiteral("WebGL=on: the pages reach the graphics driver through WebGL"));
    if (!SandboxWanted(settings))
        lines.append(QStringLiteral("Sandbox=off: the engine's page processes run without their sandbox"));
    return lines;
}

// Only the exact value "off" disables the sandbox; anything else keeps it.
bool SandboxWanted(const TSettings& settings)
{
    return settings.Values.value(kSandbox).Value != QLatin1String("off");
}

QString InsecureSiteHost(const TSettings& settings)
{
    const QUrl site(settings.Values.value(kSiteUrl).Value);
    const bool thisMachine = site.host() == QLatin1String("localhost") || QHostAddress(site.host()).isLoopback();
    return site.scheme() == QLatin1String("http") && !thisMachine ? site.host() : QString();
}

// Expects settings that went through ReadSettings: the converters return 0 or nothing for a
// refused value rather than failing.
void ApplySettings(const TSettings& settings, TBrowserSetup* setup)
{
    setup->SiteUrl = settings.Values.value(kSiteUrl).Value;
    // DocumentWindowPatterns drops empty parts, so "" gives no pattern rather than one empty
    // pattern.
    setup->DocumentLinkPatterns = settings.Values.value(kDocumentLinkPatterns).Value.split(u';');
    setup->DocumentWindowPatterns = settings.Values.value(kDocumentWindowPatterns).Value.split(u';', Qt::SkipEmptyParts);
    // Any value other than "in-client" means the desktop browser.
    setup->OtherSites = settings.Values.value(kOtherSites).Value == QStringLiteral("in-client") ? TOtherSites::InClient
                                                                                              : TOtherSites::DesktopBrowser;
    setup->TrustedOrigins = TrustedOrigins(settings);
    setup->Engine.JavaScriptJit = settings.Values.value(kJavaScriptJit).Value == QLatin1String("on");
    setup->Engine.WebGL = settings.Values.value(kWebGL).Value == QLatin1String("on");
    setup->ClientIdentity = ClientIdentity(settings);
    setup->MetricsFile = settings.Values.value(kMetricsFile).Value;
    setup->IdleReset = std::chrono::seconds(IdleResetSeconds(settings.Values.value(kIdleReset).Value.toStdString()));
    setup->Hang.Notice = std::chrono::seconds(HangNoticeSeconds(settings.Values.value(kHangNotice).Value.toStdString()));
    setup->Hang.Reload = std::chrono::seconds(HangReloadSeconds(settings.Values.value(kHangReload).Value.toStdString()));
    // Cleared first, so a second call replaces the rules instead of adding to them.
    setup->DirectPrint.clear();
    for (const auto& [pattern, queue] : DirectPrintRules(settings.Values.value(kDirectPrint).Value.toStdString()))
        setup->DirectPrint.append({QString::fromStdString(pattern), QString::fromStdString(queue)});
    setup->SitePermissions.Allowed.clear();
    // "none" comes back as the single name "none", which stops asking and allows nothing. "" gives
    // no names, which allows nothing and asks for everything.
    setup->SitePermissions.AskOthers = true;
    for (const std::string& name : SitePermissionNames(settings.Values.value(kSitePermissions).Value.toStdString())) {
        if (name == "none")
            setup->SitePermissions.AskOthers = false;
        else
            setup->SitePermissions.Allowed.append(SiteFeatureNamed(QString::fromStdString(name)));
    }
    // 0 when the value is "off".
    setup->Scanners.KeyGap = std::chrono::milliseconds(ScannerKeyGapMs(settings.Values.value(kScannerKeyGap).Value.toStdString()));
    const TScannerPrefixKey prefix = ScannerPrefixKey(settings.Values.value(kScannerPrefix).Value.toStdString());
    setup->Scanners.Prefix = {prefix.Ctrl, prefix.Alt, prefix.Shift, prefix.Super, QString::fromStdString(prefix.Key)};
    setup->Scanners.Ports = ScannerPorts(settings);
    setup->Scanners.Encoding = settings.Values.value(kScannerEncoding).Value;
    TScaleSetup& scale = setup->Scanners.Scale;
    scale.Port = ScalePort(settings);
    const QString framing = settings.Values.value(kScaleFraming).Value;
    // "7E1" gives Data7, EvenParity and OneStop. The parity is found by letter, which the digits
    // cannot match, and ScaleBaud was checked to be one of the listed speeds before toInt.
    scale.Framing = {settings.Values.value(kScaleBaud).Value.toInt(), framing.startsWith(u'7') ? QSerialPort::Data7 : QSerialPort::Data8,
                     framing.contains(u'E') ? QSerialPort::EvenParity : framing.contains(u'O') ? QSerialPort::OddParity : QSerialPort::NoParity,
                     framing.endsWith(u'2') ? QSerialPort::TwoStop : QSerialPort::OneStop};
    scale.Request = QByteArray::fromStdString(ScaleRequestBytes(settings.Values.value(kScaleRequest).Value.toStdString()));
    const TScannerPrefixKey key = ScannerPrefixKey(settings.Values.value(kScaleKey).Value.toStdString());
    scale.Key = {key.Ctrl, key.Alt, key.Shift, key.Super, QString::fromStdString(key.Key)};
    scale.Unit = settings.Values.value(kScaleUnit).Value;
    const QString endKey = settings.Values.value(kScaleEndKey).Value;
    // 0 stands for "none": no key is typed after the weight.
    scale.EndKey = endKey == u"Tab" ? Qt::Key_Tab : endKey == u"Enter" ? Qt::Key_Return : 0;
    // The way out is the whole process's, the engine's and the sign-in's alike, and the
    // engine reads it once, when it starts.
    const QString proxy = settings.Values.value(kProxy).Value;
    // The system configuration is used only for "system". Otherwise the application proxy is
    // either none or the HTTP proxy's host and port taken from its URL.
    QNetworkProxyFactory::setUseSystemConfiguration(proxy == QStringLiteral("system"));
    if (proxy == QStringLiteral("direct")) {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    } else if (proxy != QStringLiteral("system")) {
        const QUrl url(proxy);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), static_cast<quint16>(url.port())));
    }
    // An empty value leaves setup's TrustedAuthorities as it was. The problem is not reported
    // again here, since ReadSettings already did; the file's certificates are added after the
    // system's.
    const QString authorities = settings.Values.value(kTrustedAuthorities).Value;
    if (!authorities.isEmpty()) {
        // Naming the system's store in full costs start-up a tenth of a second: only when needed.
        QString problem;
        setup->TrustedAuthorities = QSslConfiguration::systemCaCertificates() + ReadAuthorities(authorities, &problem);
    }
}
