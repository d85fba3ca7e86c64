/*
 * Checks how the administrator's settings are read, judged and handed to the window. ReadSettings
 * lays a folder's files over BuildSettings and records, for each key, the file and line its value
 * came from. DescribeSettings lists every key with that origin, CheckValue judges one value alone,
 * and ApplySettings turns the result into the TBrowserSetup the window gets. Each test rewrites
 * the shared temporary folder FFolder with WriteSettingsFolder before reading it, and compares
 * texts with the folder's path shown as F/. The last test runs the built program with
 * --check-config and checks its standard output, its warnings and its exit code.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

#include "browser_form.h"
#include "settings.h"
#include "session_user.h"
#include "settings_folder.h"
#include "test_ca.h"

using Files = TSettingsFiles;

// The administrator's settings: files over the build's values, each value by one rule.
class SettingsTest : public QObject {
    Q_OBJECT

    QTemporaryDir FFolder;
    // A test certificate authority. filesOverTheBuild writes its certificate into the folder's
    // ca.pem, and the PEM rows of the problem table build a file from it.
    TTestCa FCa;

    // Where filesOverTheBuild writes the authority's PEM file: inside the same folder the settings
    // are read from, so a setting can name it.
    QString Pem() const { return FFolder.filePath("ca.pem"); }

    // The window's setup from the build's settings with `key` set to `value`.
    static TBrowserSetup SetupWith(const QString& key, const QString& value)
    {
        // Starts from the build's values only, with no files read, so the setup differs from the
        // build's in just the one key set below.
        TSettings settings = BuildSettings();
        // The entry is replaced whole, with the label test where ReadSettings would record a file
        // and line.
        settings.Values[key] = {value, "test"};
        TBrowserSetup setup;
        ApplySettings(settings, &setup);
        return setup;
    }
    // A key as the tables write it: "ctrl+alt+shift+super+F12".
    static QString Described(const TKeyChord& key)
    {
        // Modifiers come in a fixed order (ctrl, alt, shift, super), each in lower case with a
        // trailing +, then the key's own name. For example, Ctrl+Alt+B gives ctrl+alt+B, so table
        // rows that write capitalised modifiers expect lower case in this text.
        return QString(key.Ctrl ? "ctrl+" : "") + (key.Alt ? "alt+" : "") + (key.Shift ? "shift+" : "") + (key.Super ? "super+" : "") + key.Key;
    }

private Q_SLOTS:
    // Each row gives the folder's contents and the whole DescribeSettings output expected. There
    // is one line per key, in the same key order in every row, each with its value and where it
    // came from.
    void filesOverTheBuild_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QStringList>("expected");  // DescribeSettings, with F for the folder

        // With no files every key shows (build), so this row lists the build's defaults that the
        // other rows depart from.
        QTest::newRow("no files: the build") << Files{} << QStringList{
            "SiteUrl=http://127.0.0.1:8710/ (build)", "DocumentLinkPatterns=.xlsx;.xls;doc;.docx (build)",
            "TrustedAuthorities= (build)", "Proxy=system (build)", "DocumentWindowPatterns= (build)",
            "OtherSites=desktop-browser (build)", "TrustedOrigins= (build)", "ClientCertificate= (build)", "ClientKey= (build)", "ClientCertificateOrigins= (build)", "IdleReset= (build)", "HangNotice=10s (build)", "HangReload=60s (build)", "DirectPrint= (build)", "SitePermissions=notifications fullscreen (build)",
                           "ScannerKeyGap=15ms (build)", "ScannerPrefix= (build)", "ScannerPorts= (build)", "ScannerEncoding=UTF-8 (build)",
                           "ScalePort= (build)", "ScaleBaud=9600 (build)", "ScaleFraming=8N1 (build)", "ScaleRequest= (build)",
                           "ScaleKey=F9 (build)", "ScaleUnit=kg (build)", "ScaleEndKey=none (build)", "MetricsFile=/run/quorvel-erp/metrics/%u.prom (build)",
                           "JavaScriptJit=off (build)", "WebGL=off (build)", "Sandbox=on (build)"};
        QTest::newRow("drop-in over base over debconf, comments and spaces")
            << Files{{"debconf.conf", "SiteUrl=http://from-debconf.example.com/\n"},
                     {"client.conf", "# the base\n\n  SiteUrl = http://base.example.com/  \nDocumentLinkPatterns=.xlsx;action=get\n"},
                     {"client.conf.d/10-site.conf", "#\nSiteUrl=https://erp.example.com/\nProxy=http://proxy.example.com:3128/\n"},
                     {"client.conf.d/20-clicks.conf", "DocumentWindowPatterns=/printview;/invoice/;export=XLSX\nOtherSites=in-client\nTrustedOrigins=https://sso.example.com; http://cdn.example.com:8080/\n"},
                     {"client.conf.d/30-terminal.conf", "IdleReset=15min\nDirectPrint=#/stock/picking>Warehouse-A4;/report/label>Labels\n"},
                     {"client.conf.d/README", "not read"}}
            << QStringList{"SiteUrl=https://erp.example.com/ (F/client.conf.d/10-site.conf:2)",
                           "DocumentLinkPatterns=.xlsx;action=get (F/client.conf:4)", "TrustedAuthorities= (build)",
                           "Proxy=http://proxy.example.com:3128/ (F/client.conf.d/10-site.conf:3)",
                           "DocumentWindowPatterns=/printview;/invoice/;export=XLSX (F/client.conf.d/20-clicks.conf:1)",
                           "OtherSites=in-client (F/client.conf.d/20-clicks.conf:2)",
                           "TrustedOrigins=https://sso.example.com; http://cdn.example.com:8080/ (F/client.conf.d/20-clicks.conf:3)",
                           "ClientCertificate= (build)", "ClientKey= (build)", "ClientCertificateOrigins= (build)",
                           "IdleReset=15min (F/client.conf.d/30-terminal.conf:1)", "HangNotice=10s (build)", "HangReload=60s (build)",
                           "DirectPrint=#/stock/picking>Warehouse-A4;/report/label>Labels (F/client.conf.d/30-terminal.conf:2)",
                           "SitePermissions=notifications fullscreen (build)",
                           "ScannerKeyGap=15ms (build)", "ScannerPrefix= (build)", "ScannerPorts= (build)", "ScannerEncoding=UTF-8 (build)",
                           "ScalePort= (build)", "ScaleBaud=9600 (build)", "ScaleFraming=8N1 (build)", "ScaleRequest= (build)",
                           "ScaleKey=F9 (build)", "ScaleUnit=kg (build)", "ScaleEndKey=none (build)", "MetricsFile=/run/quorvel-erp/metrics/%u.prom (build)",
                           "JavaScriptJit=off (build)", "WebGL=off (build)", "Sandbox=on (build)"};
        // The late drop-in is written first, yet 90-late.conf still wins: drop-ins are taken in
        // the order of their names, not of their writing. A key set only in the earlier drop-in
        // keeps that file's name and line as its origin.
        QTest::newRow("drop-ins by name, the last wins")
            << Files{{"client.conf.d/90-late.conf", "SiteUrl=http://late.example.com/\n"},
                     {"client.conf.d/10-early.conf", "SiteUrl=http://early.example.com/\nTrustedAuthorities=F/ca.pem\n"}}
            << QStringList{"SiteUrl=http://late.example.com/ (F/client.conf.d/90-late.conf:1)",
                           "DocumentLinkPatterns=.xlsx;.xls;doc;.docx (build)",
                           "TrustedAuthorities=F/ca.pem (F/client.conf.d/10-early.conf:2)", "Proxy=system (build)",
                           "DocumentWindowPatterns= (build)", "OtherSites=desktop-browser (build)", "TrustedOrigins= (build)", "ClientCertificate= (build)", "ClientKey= (build)", "ClientCertificateOrigins= (build)", "IdleReset= (build)", "HangNotice=10s (build)", "HangReload=60s (build)", "DirectPrint= (build)", "SitePermissions=notifications fullscreen (build)",
                           "ScannerKeyGap=15ms (build)", "ScannerPrefix= (build)", "ScannerPorts= (build)", "ScannerEncoding=UTF-8 (build)",
                           "ScalePort= (build)", "ScaleBaud=9600 (build)", "ScaleFraming=8N1 (build)", "ScaleRequest= (build)",
                           "ScaleKey=F9 (build)", "ScaleUnit=kg (build)", "ScaleEndKey=none (build)", "MetricsFile=/run/quorvel-erp/metrics/%u.prom (build)",
                           "JavaScriptJit=off (build)", "WebGL=off (build)", "Sandbox=on (build)"};
    }

    // For each row, the folder is read together with a PEM file of the test authority. Both the
    // description and what ApplySettings gives the window are then compared.
    void filesOverTheBuild()
    {
        QFETCH(Files, files);
        QFETCH(QStringList, expected);
        // Later rows expect (build) for keys an earlier row set, so they rely on this write
        // leaving only the row's files in the folder.
        QVERIFY(WriteSettingsFolder(FFolder.path(), files));
        QFile pem(Pem());
        QVERIFY(pem.open(QIODevice::WriteOnly));
        // A comment line stands before the certificate, so the reader has to find certificates
        // amid other text. The file is written for every row, but only a row whose
        // TrustedAuthorities names it makes it count.
        pem.write("# the operator's authority\n" + FCa.Certificate.toPem());
        pem.close();

        // The files SettingsFiles finds in the folder, read over the build's values.
        const TSettings settings = ReadSettings(BuildSettings(), SettingsFiles(FFolder.path()));
        // No row here may raise a problem; problemsNameFileAndLine covers those.
        QCOMPARE(settings.Problems, QStringList());
        // Turning the folder's path plus / into F/ makes every origin comparable, whatever
        // temporary folder was made.
        QCOMPARE(DescribeSettings(settings).replaceInStrings(FFolder.path() + '/', "F/"), expected);

        // What the window gets: the patterns as a list, the authorities besides the system's.
        TBrowserSetup setup;
        ApplySettings(settings, &setup);
        QCOMPARE(setup.SiteUrl, settings.Values["SiteUrl"].Value);
        // Pattern lists reach the window as lists. Joined again with ; they must give back the
        // text exactly, so no pattern may be dropped, reordered or changed.
        QCOMPARE(setup.DocumentLinkPatterns.join(';'), settings.Values["DocumentLinkPatterns"].Value);
        QCOMPARE(setup.DocumentWindowPatterns.join(';'), settings.Values["DocumentWindowPatterns"].Value);
        // OtherSites becomes DesktopBrowser exactly when the text is desktop-browser; in-client
        // gives any other value.
        QCOMPARE(setup.OtherSites == TOtherSites::DesktopBrowser, settings.Values["OtherSites"].Value == "desktop-browser");
        if (settings.Values["TrustedAuthorities"].Value.isEmpty()) {
            // An empty value leaves the optional list of authorities unset rather than empty.
            QVERIFY(!setup.TrustedAuthorities);
        } else {
            // The authority from ca.pem is among the certificates loaded from the named file.
            QVERIFY(setup.TrustedAuthorities->contains(FCa.Certificate));
            QVERIFY(setup.TrustedAuthorities->size() > 1);  // the system's store too
        }
    }

    // Each row gives the folder's contents and every problem expected, in order. Each problem
    // names its file and line, with F/ for the folder, and says what the value must be.
    void problemsNameFileAndLine_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QStringList>("problems");

        // Keys are case-sensitive, so SiteURL is unknown. The message lists all keys in the order
        // DescribeSettings uses, and the leading comment puts the line at 2.
        QTest::newRow("unknown key") << Files{{"client.conf", "# x\nSiteURL=http://erp.example.com/\n"}} << QStringList{
            "F/client.conf:2: unknown key \"SiteURL\"; the keys are SiteUrl, DocumentLinkPatterns, TrustedAuthorities, Proxy, "
            "DocumentWindowPatterns, OtherSites, TrustedOrigins, ClientCertificate, ClientKey, ClientCertificateOrigins, IdleReset, HangNotice, HangReload, DirectPrint, SitePermissions, ScannerKeyGap, ScannerPrefix, "
            "ScannerPorts, ScannerEncoding, ScalePort, ScaleBaud, ScaleFraming, ScaleRequest, ScaleKey, ScaleUnit, ScaleEndKey, MetricsFile, "
            "JavaScriptJit, WebGL, Sandbox"};
        // A path after the host makes a site address wrong even when it ends in a slash.
        QTest::newRow("bad address") << Files{{"client.conf.d/10-site.conf", "SiteUrl=http://erp.example.com/erp/\n"}}
                                     << QStringList{"F/client.conf.d/10-site.conf:1: SiteUrl is \"http://erp.example.com/erp/\": "
                                                    "it must be the root of a site, http:// or https://, a host name with an "
                                                    "optional port, and end in \"/\" with no path, query or user, for example "
                                                    "http://erp.example.com/ or https://erp.example.com:8443/"};
        // The port is read as a number and checked against 1 to 65535. 70000 fails that check and
        // gets its own shorter message.
        QTest::newRow("port out of range") << Files{{"client.conf", "SiteUrl=http://erp.example.com:70000/\n"}}
                                           << QStringList{"F/client.conf:1: SiteUrl is \"http://erp.example.com:70000/\": "
                                                          "its port must be between 1 and 65535"};
        // An empty list is refused outright for this key, whose build value lists four patterns.
        QTest::newRow("empty pattern list") << Files{{"client.conf", "DocumentLinkPatterns=\n"}} << QStringList{
            "F/client.conf:1: DocumentLinkPatterns is \"\": it needs at least one pattern, for example \".xlsx;.xls;doc;.docx\""};
        // Two ; in a row make an empty pattern, refused with this key's own example.
        QTest::newRow("empty pattern") << Files{{"client.conf", "DocumentLinkPatterns=.xls;;doc\n"}} << QStringList{
            "F/client.conf:1: DocumentLinkPatterns is \".xls;;doc\": each pattern, between \";\", must be non-empty "
            "printable ASCII, for example \".xlsx;.xls;doc;.docx;format=XLS;action=get\""};
        // A trailing ; makes an empty last pattern. An empty value as a whole is this key's build
        // value, but no single pattern may be empty.
        QTest::newRow("empty document-window pattern") << Files{{"client.conf", "DocumentWindowPatterns=/printview;\n"}} << QStringList{
            "F/client.conf:1: DocumentWindowPatterns is \"/printview;\": each pattern, between \";\", must be non-empty "
            "printable ASCII, for example \"/printview;/invoice/pdf;export=xlsx\""};
        // Only the two exact spellings are taken; a shortened word is refused.
        QTest::newRow("other sites") << Files{{"client.conf", "OtherSites=browser\n"}} << QStringList{
            "F/client.conf:1: OtherSites is \"browser\": it must be \"in-client\" or \"desktop-browser\""};
        // An origin carries no path: after the host and optional port the value has to end.
        QTest::newRow("trusted origin with a path") << Files{{"client.conf", "TrustedOrigins=https://sso.example.com/login\n"}}
                                                    << QStringList{"F/client.conf:1: TrustedOrigins is \"https://sso.example.com/login\": "
                                                                   "it must be empty (the site alone) or origins separated by \";\", each "
                                                                   "http:// or https://, a host name with an optional port and no path, each "
                                                                   "once, for example \"https://sso.example.com; https://cdn.example.com\""};
        // The two entries differ only in the host's case and a trailing slash, yet they count as
        // the same origin. The value is refused with the general message, which ends with each
        // once.
        QTest::newRow("trusted origin twice, case apart")
            << Files{{"client.conf", "TrustedOrigins=https://cdn.example.com;https://CDN.example.com/\n"}}
            << QStringList{"F/client.conf:1: TrustedOrigins is \"https://cdn.example.com;https://CDN.example.com/\": "
                           "it must be empty (the site alone) or origins separated by \";\", each "
                           "http:// or https://, a host name with an optional port and no path, each "
                           "once, for example \"https://sso.example.com; https://cdn.example.com\""};
        QTest::newRow("a switch") << Files{{"client.conf", "JavaScriptJit=yes\nWebGL=on\nSandbox=0\n"}}
                                  << QStringList{"F/client.conf:1: JavaScriptJit is \"yes\": it must be \"on\" or \"off\"",
                                                 "F/client.conf:3: Sandbox is \"0\": it must be \"on\" or \"off\""};
        QTest::newRow("idle time too short") << Files{{"client.conf", "# terminals\nIdleReset=20s\n"}} << QStringList{
            "F/client.conf:2: IdleReset is \"20s\": it must be empty (never) or a time from 30 seconds to a day, as "
            "seconds, minutes or hours, for example \"90s\", \"15min\" or \"1h\""};
        // A rule needs PATTERN>QUEUE, so a pattern without > is refused. The message spells out
        // the characters a queue's name may not hold.
        QTest::newRow("print rule without a queue") << Files{{"client.conf", "DirectPrint=/stock/picking\n"}} << QStringList{
            "F/client.conf:1: DirectPrint is \"/stock/picking\": it must be empty (every print asks) or rules PATTERN>QUEUE "
            "separated by \";\", each pattern non-empty printable ASCII and each queue a print queue's name (printable "
            "ASCII, no space, / \\ ? ' \" # or @), for example \"#/stock/picking>Warehouse-A4;/report/label>Labels\""};
        // The trailing / makes this drop-in's name a folder. The problem carries no line number
        // and quotes the error from opening it.
        QTest::newRow("unreadable file") << Files{{"client.conf.d/20-x.conf/", ""}}
                                         << QStringList{"F/client.conf.d/20-x.conf: cannot be read: file to open is a directory"};
        QTest::newRow("PEM file with no certificate")
            << Files{{"client.conf", "\nTrustedAuthorities=F/client.conf\n"}}
            << QStringList{"F/client.conf:2: TrustedAuthorities is \"F/client.conf\": F/client.conf holds no PEM certificate"};
        // One good certificate and one broken one: the message counts how many of how many fail,
        // and one unreadable block is enough to refuse the value.
        QTest::newRow("PEM file with a certificate that cannot be read")
            << Files{{"client.conf", "TrustedAuthorities=F/ca.pem\n"},
                     {"ca.pem", FCa.Certificate.toPem() + "-----BEGIN CERTIFICATE-----\nMIIBroken\n-----END CERTIFICATE-----\n"}}
            << QStringList{"F/client.conf:1: TrustedAuthorities is \"F/ca.pem\": F/ca.pem: 1 of its 2 certificates cannot be read"};
        // A missing file is reported with the system's own error text after the path.
        QTest::newRow("missing PEM file") << Files{{"client.conf", "TrustedAuthorities=F/none.pem\n"}} << QStringList{
            "F/client.conf:1: TrustedAuthorities is \"F/none.pem\": cannot read F/none.pem: No such file or directory"};
        QTest::newRow("bad proxy") << Files{{"client.conf", "Proxy=proxy.example.com:3128\n"}} << QStringList{
            "F/client.conf:1: Proxy is \"proxy.example.com:3128\": it must be \"system\", \"direct\" or an HTTP proxy as "
            "http://host:port/, for example http://proxy.example.com:3128/"};
        // A relative path is refused, and the message asks for an absolute one.
        QTest::newRow("relative PEM path") << Files{{"client.conf", "TrustedAuthorities=ca.pem\n"}} << QStringList{
            "F/client.conf:1: TrustedAuthorities is \"ca.pem\": it must be the absolute path of a PEM file of certificate "
            "authorities"};
        // The key and the certificate are judged together, so the message names both keys. A key
        // with no certificate is refused.
        QTest::newRow("client key without its certificate") << Files{{"client.conf", "ClientKey=/etc/quorvel-erp/ws.key\n"}} << QStringList{
            "F/client.conf:1: ClientCertificate, ClientKey: ClientKey needs the certificate it is the key of in ClientCertificate"};
        // With ClientKey empty, the certificate's file is taken to hold the key too. The message
        // reports client.conf as mode 0644, readable by other users, which is refused with the
        // owner and mode to set instead.
        QTest::newRow("client key others may read") << Files{{"client.conf", "\nClientCertificate=F/client.conf\n"}} << QStringList{
            "F/client.conf:2: ClientCertificate, ClientKey: F/client.conf holds the workstation's key and other users may read it "
            "(mode 0644): make it root:quorvel-erp, mode 0640"};
        // The same absolute-path rule as TrustedAuthorities, except that an empty value is allowed
        // here.
        QTest::newRow("relative client certificate") << Files{{"client.conf", "ClientCertificate=ws.pem\n"}} << QStringList{
            "F/client.conf:1: ClientCertificate is \"ws.pem\": it must be empty or the absolute path of a PEM file"};
        // These origins must be https, so a plain http one is refused even though TrustedOrigins
        // takes http.
        QTest::newRow("client certificate origin over http") << Files{{"client.conf", "ClientCertificateOrigins=http://files.example.com\n"}}
            << QStringList{"F/client.conf:1: ClientCertificateOrigins is \"http://files.example.com\": it must be empty (the site's origin "
                           "alone) or https:// origins separated by \";\", each a host name with an optional port and no path, each once, "
                           "for example \"https://files.example.com\""};
        // Problems from every file are reported, in file order and then line order. A section
        // header and a line with an empty key each fail as not Key=Value, and the next line's
        // unknown key is still reported.
        QTest::newRow("not a Key=Value line, and every problem of every file")
            << Files{{"client.conf", "[client]\nSiteUrl=http://erp.example.com/\n"},
                     {"client.conf.d/10-a.conf", "=x\nFoo=1\n"}}
            << QStringList{"F/client.conf:1: not a Key=Value line: \"[client]\"",
                           "F/client.conf.d/10-a.conf:1: not a Key=Value line: \"=x\"",
                           "F/client.conf.d/10-a.conf:2: unknown key \"Foo\"; the keys are SiteUrl, DocumentLinkPatterns, "
                           "TrustedAuthorities, Proxy, DocumentWindowPatterns, OtherSites, TrustedOrigins, ClientCertificate, ClientKey, ClientCertificateOrigins, IdleReset, HangNotice, HangReload, DirectPrint, SitePermissions, ScannerKeyGap, ScannerPrefix, "
            "ScannerPorts, ScannerEncoding, ScalePort, ScaleBaud, ScaleFraming, ScaleRequest, ScaleKey, ScaleUnit, ScaleEndKey, MetricsFile, "
            "JavaScriptJit, WebGL, Sandbox"};
    }

    // Only the problems are compared, after the same F/ replacement filesOverTheBuild uses.
    void problemsNameFileAndLine()
    {
        QFETCH(Files, files);
        QFETCH(QStringList, problems);
        QVERIFY(WriteSettingsFolder(FFolder.path(), files));
        const TSettings settings = ReadSettings(BuildSettings(), SettingsFiles(FFolder.path()));
        QCOMPARE(QStringList(settings.Problems).replaceInStrings(FFolder.path() + '/', "F/"), problems);
    }

    // How long a terminal may stay idle: the administrator's forms, and the seconds the window gets.
    void idleReset_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("seconds");                // -1: refused
        // Empty means never and gives 0 seconds.
        QTest::newRow("never") << "" << 0;
        QTest::newRow("the shortest") << "30s" << 30;
        QTest::newRow("seconds") << "90s" << 90;
        QTest::newRow("minutes") << "15min" << 900;
        // A space between number and unit is allowed, but a whole word such as minutes is not.
        QTest::newRow("minutes, spaced") << "15 min" << 900;
        QTest::newRow("an hour") << "1h" << 3600;
        QTest::newRow("a day") << "24h" << 86400;
        // The bounds are 30 seconds and 24 hours, both included: 29s and 25h fall outside.
        QTest::newRow("under 30 s") << "29s" << -1;
        // Zero is under the minimum whatever its unit.
        QTest::newRow("zero") << "0min" << -1;
        QTest::newRow("over a day") << "25h" << -1;
        // A bare number is refused; the unit is required.
        QTest::newRow("no unit") << "900" << -1;
        QTest::newRow("days") << "1d" << -1;
        QTest::newRow("a fraction") << "1.5h" << -1;
        QTest::newRow("negative") << "-5min" << -1;
        QTest::newRow("words") << "15 minutes" << -1;
        // A count too large for the range is refused like any other out-of-range time.
        QTest::newRow("huge") << "99999999999h" << -1;
    }

    void idleReset()
    {
        QFETCH(QString, value);
        QFETCH(int, seconds);
        // An empty answer from CheckValue means accepted, and the rows with -1 expect a refusal.
        // Only accepted values go on to be applied: 15min gives 900.
        QCOMPARE(CheckValue("IdleReset", value).isEmpty(), seconds >= 0);
        if (seconds < 0)
            return;
        const TBrowserSetup setup = SetupWith("IdleReset", value);
        // IdleReset reaches the window as a duration counted in seconds.
        QCOMPARE(setup.IdleReset.count(), seconds);
    }

    // When a page that stopped answering is told, and reloaded: the forms, the bounds, "off".
    void hangTimes_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("seconds");                // -1: refused
        // HangNotice runs from 5 seconds to 10 minutes and takes neither off nor an empty value.
        QTest::newRow("notice: the shortest") << "HangNotice" << "5s" << 5;
        QTest::newRow("notice: minutes") << "HangNotice" << "2min" << 120;
        QTest::newRow("notice: the longest") << "HangNotice" << "10min" << 600;
        QTest::newRow("notice: too short") << "HangNotice" << "4s" << -1;
        QTest::newRow("notice: too long") << "HangNotice" << "11min" << -1;
        QTest::newRow("notice: never is no choice") << "HangNotice" << "off" << -1;
        QTest::newRow("notice: empty") << "HangNotice" << "" << -1;
        // HangReload runs from 10 seconds to an hour, and off applies as 0.
        QTest::newRow("reload: the shortest") << "HangReload" << "10s" << 10;
        QTest::newRow("reload: an hour") << "HangReload" << "1h" << 3600;
        QTest::newRow("reload: never") << "HangReload" << "off" << 0;
        QTest::newRow("reload: too short") << "HangReload" << "9s" << -1;
        QTest::newRow("reload: over an hour") << "HangReload" << "61min" << -1;
        QTest::newRow("reload: no unit") << "HangReload" << "60" << -1;
    }
    void hangTimes()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, seconds);
        QCOMPARE(CheckValue(key, value).isEmpty(), seconds >= 0);
        if (seconds < 0)
            return;
        const TBrowserSetup setup = SetupWith(key, value);
        // The applied times count milliseconds, so the table's seconds are multiplied by 1000:
        // 2min is 120 seconds, so 120000.
        QCOMPARE((key == "HangNotice" ? setup.Hang.Notice : setup.Hang.Reload).count(), seconds * 1000);
    }

    // What the site may use without asking, as the window gets it.
    void sitePermissions_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("allowed");            // the features allowed, "|"-separated; "-": refused
        QTest::addColumn<bool>("askOthers");
        // Allowed keeps the order the features were written in. An empty value allows nothing but
        // still asks for every feature, while none allows nothing and asks for nothing.
        QTest::newRow("every feature") << "notifications camera microphone clipboard fullscreen"
                                       << "notifications|camera|microphone|clipboard|fullscreen" << true;
        QTest::newRow("spaces around and between") << "  camera   clipboard " << "camera|clipboard" << true;
        QTest::newRow("empty: everything asked") << "" << "" << true;
        QTest::newRow("none: nothing, nothing asked") << "none" << "" << false;
        // Refused: none together with a feature, a feature twice, an unknown name, commas as
        // separators, and upper case.
        QTest::newRow("none with a feature") << "none camera" << "-" << false;
        QTest::newRow("a feature twice") << "camera camera" << "-" << false;
        QTest::newRow("unknown feature") << "geolocation" << "-" << false;
        QTest::newRow("commas") << "camera,clipboard" << "-" << false;
        QTest::newRow("upper case") << "Camera" << "-" << false;
    }

    void sitePermissions()
    {
        QFETCH(QString, value);
        QFETCH(QString, allowed);
        QFETCH(bool, askOthers);
        // An empty CheckValue answer has to match exactly the rows not marked -.
        QCOMPARE(CheckValue("SitePermissions", value).isEmpty(), allowed != "-");
        if (allowed == "-")
            return;
        const TBrowserSetup setup = SetupWith("SitePermissions", value);
        QStringList got;
        for (const TSiteFeature feature : setup.SitePermissions.Allowed)
            got.append(SiteFeatureName(feature));
        // Each allowed feature is turned back into its name and joined with |, to compare with the
        // row's text.
        QCOMPARE(got.join('|'), allowed);
        QCOMPARE(setup.SitePermissions.AskOthers, askOthers);
    }

    // The scanners' keys, as the window gets them.
    void scanners_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("applied");            // as Describe gives it; "-": refused
        // The gap runs from 2 to 50 milliseconds, with or without a space before ms, and off
        // applies as 0. Empty, seconds and a bare number are refused.
        QTest::newRow("gap: the build's") << "ScannerKeyGap" << "15ms" << "gap 15";
        QTest::newRow("gap: the shortest, spaced") << "ScannerKeyGap" << "2 ms" << "gap 2";
        QTest::newRow("gap: the longest") << "ScannerKeyGap" << "50ms" << "gap 50";
        QTest::newRow("gap: off") << "ScannerKeyGap" << "off" << "gap 0";
        QTest::newRow("gap: too long") << "ScannerKeyGap" << "51ms" << "-";
        QTest::newRow("gap: too short") << "ScannerKeyGap" << "1ms" << "-";
        QTest::newRow("gap: no unit") << "ScannerKeyGap" << "15" << "-";
        QTest::newRow("gap: seconds") << "ScannerKeyGap" << "1s" << "-";
        QTest::newRow("gap: empty") << "ScannerKeyGap" << "" << "-";
        // An empty prefix means none. F-keys up to F24 stand alone. Other keys need Ctrl, Alt or
        // Super, each written capitalised and once, with a key after them; Shift with a letter
        // alone is refused.
        QTest::newRow("prefix: none") << "ScannerPrefix" << "" << "prefix ";
        QTest::newRow("prefix: F12") << "ScannerPrefix" << "F12" << "prefix F12";
        QTest::newRow("prefix: F24") << "ScannerPrefix" << "F24" << "prefix F24";
        QTest::newRow("prefix: Ctrl+B") << "ScannerPrefix" << "Ctrl+B" << "prefix ctrl+B";
        QTest::newRow("prefix: every modifier") << "ScannerPrefix" << "Ctrl+Alt+Shift+Super+ScrollLock" << "prefix ctrl+alt+shift+super+ScrollLock";
        QTest::newRow("prefix: Alt+7") << "ScannerPrefix" << "Alt+7" << "prefix alt+7";
        QTest::newRow("prefix: a letter alone") << "ScannerPrefix" << "B" << "-";
        QTest::newRow("prefix: Shift+letter") << "ScannerPrefix" << "Shift+B" << "-";
        QTest::newRow("prefix: F25") << "ScannerPrefix" << "F25" << "-";
        QTest::newRow("prefix: a modifier twice") << "ScannerPrefix" << "Ctrl+Ctrl+B" << "-";
        QTest::newRow("prefix: lower case") << "ScannerPrefix" << "ctrl+b" << "-";
        QTest::newRow("prefix: a modifier alone") << "ScannerPrefix" << "Ctrl" << "-";
        // Ports are absolute paths separated by ;, each once, none empty and none with a space.
        // They come back joined with |.
        QTest::newRow("ports: none") << "ScannerPorts" << "" << "ports ";
        QTest::newRow("ports: two") << "ScannerPorts" << "/dev/ttyACM0;/dev/serial/by-id/usb-Scanner-if00"
                                    << "ports /dev/ttyACM0|/dev/serial/by-id/usb-Scanner-if00";
        QTest::newRow("ports: relative") << "ScannerPorts" << "ttyACM0" << "-";
        QTest::newRow("ports: one twice") << "ScannerPorts" << "/dev/ttyACM0;/dev/ttyACM0" << "-";
        QTest::newRow("ports: an empty one") << "ScannerPorts" << "/dev/ttyACM0;" << "-";
        QTest::newRow("ports: a space") << "ScannerPorts" << "/dev/tty ACM0" << "-";
        // Only UTF-8 and GBK are taken, spelled exactly so.
        QTest::newRow("encoding: UTF-8") << "ScannerEncoding" << "UTF-8" << "encoding UTF-8";
        QTest::newRow("encoding: GBK") << "ScannerEncoding" << "GBK" << "encoding GBK";
        QTest::newRow("encoding: lower case") << "ScannerEncoding" << "gbk" << "-";
        QTest::newRow("encoding: Big5") << "ScannerEncoding" << "Big5" << "-";
    }

    void scanners()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, applied);
        // An empty CheckValue answer has to match exactly the rows not marked -.
        QCOMPARE(CheckValue(key, value).isEmpty(), applied != "-");
        if (applied == "-")
            return;
        const TBrowserSetup setup = SetupWith(key, value);
        const TScannerSetup& scanners = setup.Scanners;
        // Each key's part of the scanner setup is turned into the row's text; ScannerPrefix is
        // whatever key remains.
        const QString described = key == "ScannerKeyGap" ? QStringLiteral("gap %1").arg(scanners.KeyGap.count())
                                  : key == "ScannerPorts" ? "ports " + scanners.Ports.join('|')
                                  : key == "ScannerEncoding"
                                      ? "encoding " + scanners.Encoding
                                      : "prefix " + Described(scanners.Prefix);
        QCOMPARE(described, applied);
    }

    // The scale's settings, as the window gets them.
    void scale_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("applied");            // as the test describes the window's setup; "-": refused
        // A single absolute port, or none.
        QTest::newRow("port: none") << "ScalePort" << "" << "port ";
        QTest::newRow("port: by id") << "ScalePort" << "/dev/serial/by-id/usb-Prolific-if00-port0" << "port /dev/serial/by-id/usb-Prolific-if00-port0";
        QTest::newRow("port: relative") << "ScalePort" << "ttyUSB0" << "-";
        QTest::newRow("port: two") << "ScalePort" << "/dev/ttyUSB0;/dev/ttyUSB1" << "-";
        // Baud and framing both show as the whole framing, with the other half from the build:
        // 115200 gives framing 115200 8N1, and 7E1 gives framing 9600 7E1.
        QTest::newRow("baud: 9600") << "ScaleBaud" << "9600" << "framing 9600 8N1";
        QTest::newRow("baud: 115200") << "ScaleBaud" << "115200" << "framing 115200 8N1";
        // Only standard rates are taken; 6 data bits and lower-case framing letters are refused.
        QTest::newRow("baud: not a rate") << "ScaleBaud" << "9601" << "-";
        QTest::newRow("baud: empty") << "ScaleBaud" << "" << "-";
        QTest::newRow("framing: 7E1") << "ScaleFraming" << "7E1" << "framing 9600 7E1";
        QTest::newRow("framing: 7O1") << "ScaleFraming" << "7O1" << "framing 9600 7O1";
        QTest::newRow("framing: 8N2") << "ScaleFraming" << "8N2" << "framing 9600 8N2";
        QTest::newRow("framing: 6 bits") << "ScaleFraming" << "6N1" << "-";
        QTest::newRow("framing: lower case") << "ScaleFraming" << "8n1" << "-";
        QTest::newRow("request: none") << "ScaleRequest" << "" << "request ";
        QTest::newRow("request: W") << "ScaleRequest" << "W" << "request 57";
        QTest::newRow("request: SI, CR, LF") << "ScaleRequest" << "SI\\r\\n" << "request 53490d0a";
        QTest::newRow("request: a backslash") << "ScaleRequest" << "P\\\\" << "request 505c";
        QTest::newRow("request: another escape") << "ScaleRequest" << "P\\t" << "-";
        QTest::newRow("request: a backslash at the end") << "ScaleRequest" << "P\\" << "-";
        QTest::newRow("request: too long") << "ScaleRequest" << QString(33, 'W') << "-";
        QTest::newRow("request: not ASCII") << "ScaleRequest" << "称重" << "-";
        // Unlike ScannerPrefix, the scale's key cannot be empty; a letter alone is refused as for
        // the prefix.
        QTest::newRow("key: F9") << "ScaleKey" << "F9" << "key F9";
        QTest::newRow("key: Ctrl+W") << "ScaleKey" << "Ctrl+W" << "key ctrl+W";
        QTest::newRow("key: none") << "ScaleKey" << "" << "-";
        QTest::newRow("key: a letter alone") << "ScaleKey" << "W" << "-";
        // Only g is accepted among these rows, besides the build's kg; lb is refused.
        QTest::newRow("unit: g") << "ScaleUnit" << "g" << "unit g";
        QTest::newRow("unit: lb") << "ScaleUnit" << "lb" << "-";
        // The end key is none, Tab or Enter. none applies as 0 and Enter as Qt::Key_Return, while
        // the name Return itself is refused.
        QTest::newRow("end: none") << "ScaleEndKey" << "none" << "end 0";
        QTest::newRow("end: Tab") << "ScaleEndKey" << "Tab" << QStringLiteral("end %1").arg(Qt::Key_Tab);
        QTest::newRow("end: Enter") << "ScaleEndKey" << "Enter" << QStringLiteral("end %1").arg(Qt::Key_Return);
        QTest::newRow("end: Return") << "ScaleEndKey" << "Return" << "-";
    }

    void scale()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, applied);
        // An empty CheckValue answer has to match exactly the rows not marked -.
        QCOMPARE(CheckValue(key, value).isEmpty(), applied != "-");
        if (applied == "-")
            return;
        const TBrowserSetup setup = SetupWith(key, value);
        const TScaleSetup& scale = setup.Scanners.Scale;
        const TSerialFraming& framing = scale.Framing;
        // Parity as its letter; anything other than even or odd shows as N.
        const char parity = framing.Parity == QSerialPort::EvenParity ? 'E' : framing.Parity == QSerialPort::OddParity ? 'O' : 'N';
        // Each key's part of the scale setup as text. ScaleBaud and ScaleFraming both fall to the
        // last case, which shows baud, data bits, parity and stop bits, the bits as the serial
        // port enums' numeric values.
        const QString described =
            key == "ScalePort"      ? "port " + scale.Port
            : key == "ScaleRequest" ? "request " + QString::fromLatin1(scale.Request.toHex())
            : key == "ScaleKey"     ? "key " + Described(scale.Key)
            : key == "ScaleUnit"    ? "unit " + scale.Unit
            : key == "ScaleEndKey"  ? QStringLiteral("end %1").arg(scale.EndKey)
                                    : QStringLiteral("framing %1 %2%3%4").arg(framing.Baud).arg(int(framing.DataBits)).arg(parity).arg(int(framing.StopBits));
        QCOMPARE(described, applied);
    }

    // Prints straight to a queue: the rules an administrator writes, as the window gets them.
    void directPrint_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("rules");              // PATTERN>QUEUE|...; "-": refused
        // Empty means every print asks. Rules keep their order and come back joined with |.
        QTest::newRow("none") << "" << "";
        QTest::newRow("one") << "/report/label>Labels" << "/report/label>Labels";
        QTest::newRow("a fragment's #, two rules") << "#/stock/picking>Warehouse-A4;/receipt>Receipts_80mm"
                                                   << "#/stock/picking>Warehouse-A4|/receipt>Receipts_80mm";
        // A queue's name may hold -, _, ., + and ~. A space, /, #, @, 128 characters or non-ASCII
        // text is refused.
        QTest::newRow("a queue of every allowed sign") << "x>Q-1_2.3+~" << "x>Q-1_2.3+~";
        QTest::newRow("no queue") << "/report/label" << "-";
        QTest::newRow("empty queue") << "/report/label>" << "-";
        QTest::newRow("empty pattern") << ">Labels" << "-";
        QTest::newRow("empty rule") << "/a>A;;/b>B" << "-";
        QTest::newRow("trailing ;") << "/a>A;" << "-";
        QTest::newRow("space in a queue") << "/a>Office A4" << "-";
        QTest::newRow("slash in a queue") << "/a>office/A4" << "-";
        QTest::newRow("# in a queue") << "/a>A4#2" << "-";
        QTest::newRow("@ in a queue") << "/a>A4@server" << "-";
        QTest::newRow("queue too long") << "/a>" + QString(128, 'q') << "-";
        QTest::newRow("not ASCII") << "/单据>A4" << "-";
    }

    void directPrint()
    {
        QFETCH(QString, value);
        QFETCH(QString, rules);
        // An empty CheckValue answer has to match exactly the rows not marked -.
        QCOMPARE(CheckValue("DirectPrint", value).isEmpty(), rules != "-");
        if (rules == "-")
            return;
        const TBrowserSetup setup = SetupWith("DirectPrint", value);
        QStringList got;
        for (const TDirectPrintRule& rule : setup.DirectPrint)
            got.append(rule.Pattern + '>' + rule.Queue);
        // Each applied rule is rebuilt as PATTERN>QUEUE and joined with |, to compare with the
        // row.
        QCOMPARE(got.join('|'), rules);
    }

    // What an administrator runs after writing a file: no display, the settings or the problems.
    void checkConfig()
    {
        QVERIFY(WriteSettingsFolder(FFolder.path(), {{"client.conf", "SiteUrl=http://base.example.com/\n"},
                                                     {"client.conf.d/10-site.conf", "# site\nSiteUrl=https://erp.example.com/\n"}}));
        // Every variable that names a display or platform is removed, so --check-config has to
        // read and report the settings with no display to open.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("XDG_SESSION_TYPE");
        environment.remove("QT_QPA_PLATFORM");
        QProcess check;
        check.setProcessEnvironment(environment);
        check.start(PROBE_PATH, {"--settings=" + FFolder.path(), "--check-config"});
        QVERIFY(check.waitForFinished(10000));
        // Exit 0, and on standard output the same lines DescribeSettings gives, with the real
        // folder path in the origins.
        QCOMPARE(check.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(check.readAllStandardOutput()),
                 QStringLiteral("SiteUrl=https://erp.example.com/ (%1/client.conf.d/10-site.conf:2)\n"
                                "DocumentLinkPatterns=.xlsx;.xls;doc;.docx (build)\n"
                                "TrustedAuthorities= (build)\n"
                                "Proxy=system (build)\n"
                                "DocumentWindowPatterns= (build)\n"
                                "OtherSites=desktop-browser (build)\n"
                                "TrustedOrigins= (build)\n"
                                "ClientCertificate= (build)\n"
                                "ClientKey= (build)\n"
                                "ClientCertificateOrigins= (build)\n"
                                "IdleReset= (build)\n"
                                "HangNotice=10s (build)\n"
                                "HangReload=60s (build)\n"
                                "DirectPrint= (build)\n"
                                "SitePermissions=notifications fullscreen (build)\n"
                                "ScannerKeyGap=15ms (build)\n"
                                "ScannerPrefix= (build)\n"
                                "ScannerPorts= (build)\n"
                                "ScannerEncoding=UTF-8 (build)\n"
                                "ScalePort= (build)\n"
                                "ScaleBaud=9600 (build)\n"
                                "ScaleFraming=8N1 (build)\n"
                                "ScaleRequest= (build)\n"
                                "ScaleKey=F9 (build)\n"
                                "ScaleUnit=kg (build)\n"
                                "ScaleEndKey=none (build)\n"
                                "MetricsFile=/run/quorvel-erp/metrics/%u.prom (build)\n"
                                "JavaScriptJit=off (build)\n"
                                "WebGL=off (build)\n"
                                "Sandbox=on (build)\n")
                     .arg(FFolder.path()));

        // No warning for this setup.
        QVERIFY(CheckConfigSaid(check).isEmpty());

        // A plain http site but on this machine: the page's requests for the camera and the rest
        // never come (the engine hides them), which is said.
        for (const char* site : {"http://erp.example.com:8080/", "http://127.0.0.1:8710/"}) {
            // The one QProcess is started again for each case, after the previous run has
            // finished.
            QVERIFY(WriteSettingsFolder(FFolder.path(), {{"client.conf", QStringLiteral("SiteUrl=%1\n").arg(site).toUtf8()}}));
            check.start(PROBE_PATH, {"--settings=" + FFolder.path(), "--check-config"});
            QVERIFY(check.waitForFinished(10000));
            QCOMPARE(check.exitCode(), 0);
            // Only the remote plain-http site is warned about; the loopback address gets no
            // warning.
            const QString warning = CheckConfigSaid(check);
            QCOMPARE(warning.contains("warning: SiteUrl is plain http: on erp.example.com the browser engine offers no notifications, camera"),
                     QByteArray(site).contains("example"));
        }

        // Each hardening the settings undo is a warning of its own; a trusted origin over plain http too.
        QVERIFY(WriteSettingsFolder(FFolder.path(), {{"client.conf", "TrustedOrigins=https://sso.example.com; HTTP://CDN.example.com:8080/\n"
                                                                     "JavaScriptJit=on\nWebGL=on\nSandbox=off\n"}}));
        // Each setting that undoes a hardening adds its own warning, in key order, after the
        // warning for the origin that is not https.
        check.start(PROBE_PATH, {"--settings=" + FFolder.path(), "--check-config"});
        QVERIFY(check.waitForFinished(10000));
        QCOMPARE(check.exitCode(), 0);
        QCOMPARE(CheckConfigSaid(check),
                 "warning: TrustedOrigins: http://cdn.example.com:8080 is not https: what it serves can be changed on its way to the "
                 "workstation\n"
                 "warning: JavaScriptJit=on: the engine compiles the pages' scripts to machine code (and runs WebAssembly), where most "
                 "attacks on an engine without security fixes begin\n"
                 "warning: WebGL=on: the pages reach the graphics driver through WebGL\n"
                 "warning: Sandbox=off: the engine's page processes run without their sandbox\n");
        const TSettings undone = ReadSettings(BuildSettings(), SettingsFiles(FFolder.path()));
        TBrowserSetup setup;
        ApplySettings(undone, &setup);
        // The origin written with HTTP in capitals and a trailing slash is applied in lower case
        // without the slash. The switches reach the engine's setup as on.
        QCOMPARE(setup.TrustedOrigins, QStringList({"https://sso.example.com", "http://cdn.example.com:8080"}));
        QVERIFY(setup.Engine.JavaScriptJit && setup.Engine.WebGL);

        // A scanner's or scale's port that is not there (not plugged in) is said, and no reason
        // not to start.
        QVERIFY(WriteSettingsFolder(FFolder.path(), {{"client.conf", "ScannerPorts=F/ttyACM7\nScalePort=F/ttyUSB3\n"}}));
        // Ports that do not exist are only warned about, one line each, and the exit code stays 0.
        check.start(PROBE_PATH, {"--settings=" + FFolder.path(), "--check-config"});
        QVERIFY(check.waitForFinished(10000));
        QCOMPARE(check.exitCode(), 0);
        QCOMPARE(CheckConfigSaid(check), QStringLiteral("warning: ScannerPorts: %1 is not there now (a scanner not plugged in?)\n"
                                                        "warning: ScalePort: %2 is not there now (a scale not plugged in?)\n")
                                             .arg(FFolder.filePath("ttyACM7"), FFolder.filePath("ttyUSB3")));

        // A Wayland session whose compositor runs the input method: no program sees the keys
        // before it, which is said where keyboard scanners are wanted.
        const struct {
            const char* Settings;
            const char* InputMethod;                     // QT_IM_MODULE; null: not set
            // Whether the warning about the compositor's input method is expected.
            bool Warned;
        } sessions[] = {{"", nullptr, true}, {"", "wayland", true}, {"", "fcitx", false}, {"ScannerKeyGap=off\n", nullptr, false},
                        {"ScannerKeyGap=off\nScannerPrefix=F12\n", nullptr, true}};
        // Build settings are warned about with QT_IM_MODULE unset or set to wayland, but not with
        // another named module. Gap off with no prefix wants no keyboard scanner and is not
        // warned; a prefix brings the warning back.
        for (const auto& session : sessions) {
            QVERIFY(WriteSettingsFolder(FFolder.path(), {{"client.conf", session.Settings}}));
            QProcessEnvironment wayland = environment;
            // WAYLAND_DISPLAY marks the run as a Wayland session. The input method variables are
            // cleared, then QT_IM_MODULE is set only where the row names a module.
            wayland.insert("WAYLAND_DISPLAY", "wayland-9");
            wayland.remove("QT_QPA_PLATFORM");
            wayland.remove("QT_IM_MODULES");
            if (session.InputMethod)
                wayland.insert("QT_IM_MODULE", session.InputMethod);
            else
                wayland.remove("QT_IM_MODULE");
            QProcess onWayland;
            onWayland.setProcessEnvironment(wayland);
            onWayland.start(PROBE_PATH, {"--settings=" + FFolder.path(), "--check-config"});
            QVERIFY(onWayland.waitForFinished(10000));
            QCOMPARE(onWayland.exitCode(), 0);
            QCOMPARE(CheckConfigSaid(onWayland).contains("warning: ScannerKeyGap, ScannerPrefix: on this Wayland session the input method runs "
                                                         "in the compositor"),
                     session.Warned);
        }

        // One this user may not open (a port whose group the user is not in): as another user.
        if (geteuid() == 0 && !QStandardPaths::findExecutable("setpriv").isEmpty()) {
            // Runs only as root with setpriv found. The port file is left to its owner alone,
            // inside a folder others may enter and read, so the session's user can reach the
            // settings but cannot open the port.
            QTemporaryDir shared;
            QFile port(shared.filePath("ttyACM8"));
            QVERIFY(port.open(QIODevice::WriteOnly));
            // Owner read and write only, so another user is refused when opening the port.
            QVERIFY(port.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
            // The shared folder is readable and enterable by others, so the other user can reach
            // the settings folder inside it.
            QVERIFY(QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                                             QFile::ExeOther));
            QVERIFY(WriteSettingsFolder(shared.filePath("etc"), {{"client.conf", "ScannerPorts=" + port.fileName().toUtf8() + "\n"}}));
            QProcess other;
            other.setProcessEnvironment(environment);
            // Launched as the session's user, who does not own the port file.
            SessionUser::Launch(other, PROBE_PATH, {"--settings=" + shared.filePath("etc"), "--check-config"});
            QVERIFY(other.waitForFinished(10000));
            QCOMPARE(other.exitCode(), 0);
            // The warning names the port and says this user may not open it; the exit code still
            // stays 0.
            QCOMPARE(CheckConfigSaid(other),
                     QStringLiteral("warning: ScannerPorts: %1: this user may not open it (a serial port's users are in its group, "
                                    "usually dialout)\n")
                         .arg(port.fileName()));
        }

        // A site address with no scheme is a problem, not a warning: exit 1, nothing on standard
        // output, and the problem with its file and line on standard error.
        QVERIFY(WriteSettingsFolder(FFolder.path(), {{"client.conf", "SiteUrl=erp.example.com\n"}}));
        check.start(PROBE_PATH, {"--settings=" + FFolder.path(), "--check-config"});
        QVERIFY(check.waitForFinished(10000));
        QCOMPARE(check.exitCode(), 1);
        QCOMPARE(check.readAllStandardOutput(), QByteArray());
        QVERIFY(check.readAllStandardError().startsWith(FFolder.filePath("client.conf:1: SiteUrl is \"erp.example.com\": it must").toUtf8()));
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
