#pragma once

#include <string>
#include <utility>
#include <vector>

// The rules for the values an operator chooses: one check for the build's defaults (run when
// the build is configured) and for the administrator's settings files alike. Plain C++, so that
// the build can run it before anything else is compiled. Each returns what is wrong, as
// "it must ...", or "" when the value is good.

// The root of the ERP site: http:// or https://, a host name with an optional port, ending in "/".
std::string CheckSiteUrl(const std::string& url);

// Substrings that make a link an office document, ";"-separated: at least one, each non-empty
// printable ASCII.
std::string CheckDocumentLinkPatterns(const std::string& patterns);

// Substrings of a window's own address that let the user's click open it as a document window
// (a print view, a PDF, an export), ";"-separated like the link patterns; empty: none.
std::string CheckDocumentWindowPatterns(const std::string& patterns);

// Where a click to another site leads: "in-client" or "desktop-browser".
std::string CheckOtherSites(const std::string& where);

// The origins besides the site's own that the site's pages may load from (a sign-on provider,
// a CDN): http:// or https://, a host with an optional port and nothing after it but an optional
// "/", separated by ";" (spaces around them allowed), each once. "" for none.
std::string CheckTrustedOrigins(const std::string& origins);
// The origins of a good TrustedOrigins value as "scheme://host[:port]", in order; none for ""
// and for a value the check refuses.
std::vector<std::string> TrustedOriginList(const std::string& origins);

// A switch: "on" or "off".
std::string CheckOnOff(const std::string& value);

// How long a workstation may go without input before the client starts afresh: a whole number
// of seconds, minutes or hours ("90s", "15min", "1h"), at least 30 seconds and at most a day;
// "" for never.
std::string CheckIdleReset(const std::string& duration);
// The seconds of a good IdleReset value; 0 for "" (never) and for a value the check refuses.
long IdleResetSeconds(const std::string& duration);

// How long a page's renderer may go without answering before the user is told: a whole number
// of seconds or minutes ("10s", "1min"), from 5 seconds to 10 minutes.
std::string CheckHangNotice(const std::string& duration);
// The seconds of a good HangNotice value; 0 for a value the check refuses.
long HangNoticeSeconds(const std::string& duration);
// How long after that the client reloads a page that still does not answer, with nobody having
// chosen: "off" (never by itself) or a time from 10 seconds to an hour ("60s", "5min", "1h").
std::string CheckHangReload(const std::string& duration);
// The seconds of a good HangReload value; 0 for "off" and for a value the check refuses.
long HangReloadSeconds(const std::string& duration);

// Prints that go straight to a print queue, with no dialog: rules "PATTERN>QUEUE" separated by
// ";"; a print whose page's address holds PATTERN (ASCII case ignored; the first such rule
// wins) goes to the print server's queue QUEUE. Each pattern non-empty printable ASCII, each
// queue a name the print server takes (1 to 127 printable ASCII characters, none of space / \ ?
// ' " # @). "" for none: every print asks.
std::string CheckDirectPrint(const std::string& rules);
// The (pattern, queue) pairs of a good DirectPrint value, in order; none for "" and for a value
// the check refuses.
std::vector<std::pair<std::string, std::string>> DirectPrintRules(const std::string& rules);

// What the ERP site may use without asking: the names of `SiteFeatureNames` separated by spaces,
// each once; "none" (nothing, and nothing asked: every request refused); or "" (nothing without
// asking: every request asked).
std::string CheckSitePermissions(const std::string& features);
// The feature names of a good SitePermissions value ("none" among them when it is "none"); none
// for "" and for a value the check refuses.
std::vector<std::string> SitePermissionNames(const std::string& features);
// The features a SitePermissions value may name, in their order.
const std::vector<std::string>& SiteFeatureNames();

// The way to the site: "system" (the desktop's proxy settings, the environment's http_proxy
// and no_proxy among them), "direct", or an HTTP proxy as http://host:port/.
std::string CheckProxy(const std::string& proxy);

// How close together a scanner's keys come: keys that follow each other within this many
// milliseconds, four or more, are a scanner's burst and bypass the input method. "Nms" from 2
// to 50, or "off" (no burst is recognised; a prefix or a serial port still works).
std::string CheckScannerKeyGap(const std::string& gap);
// The milliseconds of a good ScannerKeyGap value; 0 for "off" and for a value the check refuses.
int ScannerKeyGapMs(const std::string& gap);

// The key a scanner is programmed to send before each code, as modifiers and a key joined by
// "+": "F12", "Ctrl+B", "Ctrl+Shift+F9". The keys are F1 to F24, Pause, ScrollLock, Insert,
// and A to Z or 0 to 9 with Ctrl or Alt (alone they are typing). "" for none.
struct TScannerPrefixKey {
    bool Ctrl = false;
    bool Alt = false;
    bool Shift = false;
    bool Super = false;
    std::string Key;                                     // as the setting names it: "F12", "B", "ScrollLock"
};
std::string CheckScannerPrefix(const std::string& key);
// The key of a good ScannerPrefix value; an empty Key for "" and for a value the check refuses.
TScannerPrefixKey ScannerPrefixKey(const std::string& key);

// The serial ports of scanners that send each code as a line: absolute paths separated by ";"
// ("/dev/ttyACM0;/dev/serial/by-id/usb-Scanner-if00"), each once; "" for none.
std::string CheckScannerPorts(const std::string& ports);
// The paths of a good ScannerPorts value; none for "" and for a value the check refuses.
std::vector<std::string> ScannerPortPaths(const std::string& ports);

// How a serial scanner's lines are encoded: "UTF-8" or "GBK".
std::string CheckScannerEncoding(const std::string& encoding);

// A weighing scale's serial port: one absolute path ("/dev/ttyUSB0"); "" for no scale.
std::string CheckScalePort(const std::string& port);
// Its speed in bits per second: one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200.
std::string CheckScaleBaud(const std::string& baud);
// Its framing as data bits, parity and stop bits: "8N1", "7E1", "7O1", "8E1"... (7 or 8; N, E
// or O; 1 or 2).
std::string CheckScaleFraming(const std::string& framing);
// What asks the scale for a reading, printable ASCII with \r, \n and \\ written so, at most 32
// characters once written out ("SI\r\n"); "" for a scale that sends on its own.
std::string CheckScaleRequest(const std::string& request);
// The bytes of a good ScaleRequest value; "" for "" and for a value the check refuses.
std::string ScaleRequestBytes(const std::string& request);
// The key that types the scale's weight: a key as ScannerPrefix names one, never "".
std::string CheckScaleKey(const std::string& key);
// The unit the site wants the weight in: "kg" or "g".
std::string CheckScaleUnit(const std::string& unit);
// The key typed after the weight: "none", "Tab" or "Enter".
std::string CheckScaleEndKey(const std::string& key);
