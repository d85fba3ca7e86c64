/*
 * Checks the client's setting values and parses the ones that carry data. Each Check function
 * returns an empty string for a good value, or else a sentence saying what the value must be. The
 * parsers return an empty list, empty text or 0 on any bad piece, and many Check functions call
 * the matching parser, so the check and the parse agree. Lists are split at every ";" with empty
 * pieces kept, so a stray or trailing ";" makes the value bad.
 */
#include "setting_rules.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace {

// A host name or a bracketed IPv6 address, as a URL has it (two groups).
const std::string kHost = R"(([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\[[0-9A-Fa-f:.]+\]))";

bool PortInRange(const std::string& digits)
{
    // The regexes allow at most 5 digits, so stoi cannot overflow; 0 and 65536 to 99999 are
    // refused.
    const int port = std::stoi(digits);
    return port >= 1 && port <= 65535;
}

// The pieces of a ";"-separated value, empty ones included ("" is one empty piece).
std::vector<std::string> SplitAtSemicolons(const std::string& value)
{
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    // "a;;b" gives "a", "", "b", and "a;" gives "a", "".
    for (std::string::size_type end; (end = value.find(';', start)) != std::string::npos; start = end + 1)
        pieces.push_back(value.substr(start, end - start));
    pieces.push_back(value.substr(start));
    return pieces;
}

// A ";"-separated list of substrings, each non-empty printable ASCII.
std::string CheckPatternList(const std::string& patterns, const char* example)
{
    for (const std::string& pattern : SplitAtSemicolons(patterns)) {
        // An empty pattern, from "" or a doubled ";", is refused before its characters are looked
        // at.
        bool printable = !pattern.empty();
        for (const char c : pattern)
            printable = printable && c >= ' ' && c <= '~';
        if (!printable)
            return std::string("each pattern, between \";\", must be non-empty printable ASCII, for example ") + example;
    }
    return {};
}

bool IsQueueName(const std::string& name)
{
    // A name has 1 to 127 characters, with no space, control or non-ASCII byte.
    if (name.empty() || name.size() > 127)
        return false;
    for (const char c : name)
        if (c <= ' ' || c > '~' || std::string("/\\?'\"#@").find(c) != std::string::npos)
            return false;
    return true;
}

// Splits a DirectPrint value into its rules; false at the first that is not "PATTERN>QUEUE".
bool SplitDirectPrint(const std::string& rules, std::vector<std::pair<std::string, std::string>>* split)
{
    for (const std::string& rule : SplitAtSemicolons(rules)) {
        // The rule is split at its first ">": "#/stock/picking>Warehouse-A4" gives the pattern
        // "#/stock/picking" and the queue "Warehouse-A4".
        const std::string::size_type arrow = rule.find('>');
        if (arrow == std::string::npos)
            return false;
        std::string pattern = rule.substr(0, arrow);
        std::string queue = rule.substr(arrow + 1);
        // The example text goes unused here; only whether the pattern passes matters.
        if (!CheckPatternList(pattern, "").empty() || !IsQueueName(queue))
            return false;
        split->emplace_back(std::move(pattern), std::move(queue));
    }
    return true;
}

// Splits a SitePermissions value at its spaces; false at a word that is not a feature's name or
// "none" alone, or at a name given twice.
bool SplitSitePermissions(const std::string& features, std::vector<std::string>* names)
{
    std::string::size_type start = 0;
    // Any run of spaces separates words, but tabs do not, so a tab joins its neighbours into one
    // unknown word. An empty or all-space value yields no names and passes.
    while ((start = features.find_first_not_of(' ', start)) != std::string::npos) {
        const std::string::size_type end = features.find(' ', start);
        std::string name = features.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto& known = SiteFeatureNames();
        if (std::find(known.begin(), known.end(), name) == known.end() && name != "none")
            return false;
        if (std::find(names->begin(), names->end(), name) != names->end())
            return false;
        names->push_back(std::move(name));
        start = end;
    }
    const bool none = std::find(names->begin(), names->end(), "none") != names->end();
    // "none" must stand alone, so "none camera" is refused.
    return !none || names->size() == 1;
}

} // namespace

const std::vector<std::string>& SiteFeatureNames()
{
    // CheckSitePermissions lists the features in this order in its message.
    static const std::vector<std::string> names{"notifications", "camera", "microphone", "clipboard", "fullscreen"};
    return names;
}

std::string CheckSitePermissions(const std::string& features)
{
    std::vector<std::string> names;
    if (SplitSitePermissions(features, &names))
        return {};
    // The message is built from SiteFeatureNames, so it follows that list.
    std::string list;
    for (const std::string& name : SiteFeatureNames())
        list += (list.empty() ? "" : ", ") + name;
    return "it must be \"none\", or features among " + list + ", separated by spaces, each once; for example \"notifications fullscreen\"";
}

std::vector<std::string> SitePermissionNames(const std::string& features)
{
    // A bad value and an empty one both give an empty list; "none" gives the single name "none".
    std::vector<std::string> names;
    if (!SplitSitePermissions(features, &names))
        return {};
    return names;
}

std::string CheckSiteUrl(const std::string& url)
{
    static const std::regex root("^https?://" + kHost + "(:([0-9]{1,5}))?/$");
    std::smatch match;
    if (std::regex_match(url, match, root))
        return !match[4].matched || PortInRange(match[4].str()) ? std::string() : "its port must be between 1 and 65535";
    return "it must be the root of a site, http:// or https://, a host name with an optional port, "
           "and end in \"/\" with no path, query or user, for example http://erp.example.com/ or "
           "https://erp.example.com:8443/";
}

std::string CheckDocumentLinkPatterns(const std::string& patterns)
{
    if (patterns.empty())
        return "it needs at least one pattern, for example \".xlsx;.xls;doc;.docx\"";
    return CheckPatternList(patterns, "\".xlsx;.xls;doc;.docx;format=XLS;action=get\"");
}

std::string CheckDocumentWindowPatterns(const std::string& patterns)
{
    return patterns.empty() ? std::string() : CheckPatternList(patterns, "\"/printview;/invoice/pdf;export=xlsx\"");
}

std::string CheckOtherSites(const std::string& where)
{
    // The match is exact and case-sensitive.
    if (where == "in-client" || where == "desktop-browser")
        return {};
    return "it must be \"in-client\" or \"desktop-browser\"";
}

std::vector<std::string> TrustedOriginList(const std::string& origins)
{
    // Groups shift by one against the site's regex: 1 is the origin without a trailing slash, 2
    // and 3 the host, and 5 the port digits. Case is ignored, and spaces or tabs around a piece
    // are allowed.
    static const std::regex origin("^[ \t]*(https?://" + kHost + "(:([0-9]{1,5}))?)/?[ \t]*$", std::regex::icase);
    std::vector<std::string> list;
    if (origins.empty())
        return list;
    for (const std::string& piece : SplitAtSemicolons(origins)) {
        std::smatch match;
        // Any bad piece empties the whole list, which is how CheckTrustedOrigins tells that a
        // value is bad.
        if (!std::regex_match(piece, match, origin) || (match[5].matched && !PortInRange(match[5].str())))
            return {};
        std::string found = match[1].str();
        std::transform(found.begin(), found.end(), found.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (std::find(list.begin(), list.end(), found) != list.end())
            return {};
        list.push_back(std::move(found));
    }
    return list;
}

std::string CheckTrustedOrigins(const std::string& origins)
{
    // An empty value also gives an empty list, so it is accepted before the list is consulted.
    if (origins.empty() || !TrustedOriginList(origins).empty())
        return {};
    return "it must be empty (the site alone) or origins separated by \";\", each http:// or https://, a host name with an "
           "optional port and no path, each once, for example \"https://sso.example.com; https://cdn.example.com\"";
}

std::string CheckOnOff(const std::string& value)
{
    // The match is case-sensitive: "On" is refused.
    return value == "on" || value == "off" ? std::string() : "it must be \"on\" or \"off\"";
}

namespace {
// A whole number of seconds, minutes or hours ("90s", "15min", "1h") from `least` to `most`
// seconds; 0 for anything else.
long DurationSeconds(const std::string& duration, long least, long most)
{
    // One to six digits, an optional single space, then s, min or h.
    static const std::regex form("^([0-9]{1,6}) ?(s|min|h)$");
    std::smatch match;
    if (!std::regex_match(duration, match, form))
        return 0;
    // "15min" gives 15 × 60 = 900 seconds.
    const long seconds = std::stol(match[1].str()) * (match[2] == "h" ? 3600 : match[2] == "min" ? 60 : 1);
    // A value out of range gives 0, which every caller reads as invalid, since each lower bound is
    // above 0.
    return seconds >= least && seconds <= most ? seconds : 0;
}
} // namespace

long IdleResetSeconds(const std::string& duration)
{
    // The range is 30 s to a day: "1440min" is accepted, but "25h" (90000 s) is not.
    return DurationSeconds(duration, 30, 86400);
}

std::string CheckIdleReset(const std::string& duration)
{
    if (duration.empty() || IdleResetSeconds(duration) > 0)
        return {};
    return "it must be empty (never) or a time from 30 seconds to a day, as seconds, minutes or hours, for example "
           "\"90s\", \"15min\" or \"1h\"";
}

long HangNoticeSeconds(const std::string& duration)
{
    return DurationSeconds(duration, 5, 600);
}

std::string CheckHangNotice(const std::string& duration)
{
    // Unlike the idle reset, an empty value is refused here.
    if (HangNoticeSeconds(duration) > 0)
        return {};
    return "it must be a time from 5 seconds to 10 minutes, as seconds or minutes, for example \"10s\" or \"1min\"";
}

long HangReloadSeconds(const std::string& duration)
{
    return DurationSeconds(duration, 10, 3600);
}

std::string CheckHangReload(const std::string& duration)
{
    // Only the lower-case "off" is taken; any other text must be a duration from 10 s to an hour.
    if (duration == "off" || HangReloadSeconds(duration) > 0)
        return {};
    return "it must be \"off\" (never by itself) or a time from 10 seconds to an hour, as seconds, minutes or hours, for "
           "example \"60s\" or \"5min\"";
}

std::string CheckDirectPrint(const std::string& rules)
{
    std::vector<std::pair<std::string, std::string>> split;
    // An empty value is accepted and means no rule; the parsed rules are thrown away here.
    if (rules.empty() || SplitDirectPrint(rules, &split))
        return {};
    return "it must be empty (every print asks) or rules PATTERN>QUEUE separated by \";\", each pattern non-empty "
           "printable ASCII and each queue a print queue's name (printable ASCII, no space, / \\ ? ' \" # or @), for example "
           "\"#/stock/picking>Warehouse-A4;/report/label>Labels\"";
}

std::vector<std::pair<std::string, std::string>> DirectPrintRules(const std::string& rules)
{
    std::vector<std::pair<std::string, std::string>> split;
    // Any bad rule yields no rules at all, not even the good ones before it.
    if (rules.empty() || !SplitDirectPrint(rules, &split))
        return {};
    return split;
}

std::string CheckProxy(const std::string& proxy)
{
    // Groups 1 and 2 are the host and 3 the port, which is required; a trailing "/" is optional.
    static const std::regex http("^http://" + kHost + ":([0-9]{1,5})/?$");
    std::smatch match;
    if (proxy == "system" || proxy == "direct")
        return {};
    if (std::regex_match(proxy, match, http) && PortInRange(match[3].str()))
        return {};
    return "it must be \"system\", \"direct\" or an HTTP proxy as http://host:port/, for example "
           "http://proxy.example.com:3128/";
}

int ScannerKeyGapMs(const std::string& gap)
{
    static const std::regex form("^([0-9]{1,3}) ?ms$");
    std::smatch match;
    if (!std::regex_match(gap, match, form))
        return 0;
    // "15ms" and "15 ms" give 15, while "1ms" and "51ms" give 0, which callers read as invalid.
    const int ms = std::stoi(match[1].str());
    return ms >= 2 && ms <= 50 ? ms : 0;
}

std::string CheckScannerKeyGap(const std::string& gap)
{
    if (gap == "off" || ScannerKeyGapMs(gap) > 0)
        return {};
    return "it must be \"off\" or a time from 2 to 50 milliseconds, for example \"15ms\"";
}

TScannerPrefixKey ScannerPrefixKey(const std::string& key)
{
    // The regex allows a modifier to repeat, and the loop below refuses that. Names are
    // case-sensitive, and letters must be upper case.
    static const std::regex form("^((Ctrl|Alt|Shift|Super)\\+)*(F([1-9]|1[0-9]|2[0-4])|Pause|ScrollLock|Insert|[A-Z0-9])$");
    if (!std::regex_match(key, form))
        return {};
    TScannerPrefixKey prefix;
    std::string::size_type start = 0;
    // Each piece before a "+" is a modifier. The regex has already limited it to the four names,
    // so only "Super" reaches the last branch.
    for (std::string::size_type plus; (plus = key.find('+', start)) != std::string::npos; start = plus + 1) {
        const std::string modifier = key.substr(start, plus - start);
        bool& flag = modifier == "Ctrl" ? prefix.Ctrl : modifier == "Alt" ? prefix.Alt : modifier == "Shift" ? prefix.Shift : prefix.Super;
        if (flag)
            return {};                                   // a modifier twice
        flag = true;
    }
    // What follows the last "+" is the key: "Ctrl+Alt+F12" gives Ctrl, Alt and F12.
    prefix.Key = key.substr(start);
    // Shift does not count here: "Shift+B" is refused, while "Ctrl+B" and "F12" are kept.
    if (prefix.Key.size() == 1 && !prefix.Ctrl && !prefix.Alt)
        return {};                                       // a letter or digit alone is typing
    return prefix;
}

std::string CheckScannerPrefix(const std::string& key)
{
    // A refused key comes back with an empty Key, which is the failure sign callers test.
    if (key.empty() || !ScannerPrefixKey(key).Key.empty())
        return {};
    return "it must be empty (no prefix) or a key with optional modifiers joined by \"+\": F1 to F24, Pause, ScrollLock, "
           "Insert, or A to Z and 0 to 9 with Ctrl or Alt; for example \"F12\" or \"Ctrl+B\"";
}

std::vector<std::string> ScannerPortPaths(const std::string& ports)
{
    std::vector<std::string> paths;
    if (ports.empty())
        return paths;
    for (std::string& path : SplitAtSemicolons(ports)) {
        // A path holds "/" and at least one more character, at most 255 in all, all printable
        // ASCII without spaces.
        bool good = path.size() > 1 && path.size() <= 255 && path[0] == '/';
        for (const char c : path)
            good = good && c > ' ' && c <= '~';
        // A bad or repeated path empties the whole list.
        if (!good || std::find(paths.begin(), paths.end(), path) != paths.end())
            return {};
        paths.push_back(std::move(path));
    }
    return paths;
}

std::string CheckScannerPorts(const std::string& ports)
{
    if (ports.empty() || !ScannerPortPaths(ports).empty())
        return {};
    return "it must be empty (no serial scanner) or absolute paths separated by \";\", each once, for example "
           "\"/dev/ttyACM0;/dev/serial/by-id/usb-Scanner-if00\"";
}

std::string CheckScannerEncoding(const std::string& encoding)
{
    // Only these exact spellings pass: "utf-8" is refused.
    if (encoding == "UTF-8" || encoding == "GBK")
        return {};
    return "it must be \"UTF-8\" or \"GBK\"";
}

std::string CheckScalePort(const std::string& port)
{
    // Exactly one path is allowed, and any ";" is refused outright.
    if (port.empty() || (port.find(';') == std::string::npos && ScannerPortPaths(port).size() == 1))
        return {};
    return "it must be empty (no scale) or the absolute path of its serial port, for example \"/dev/ttyUSB0\" or "
           "\"/dev/serial/by-id/usb-Prolific_USB-Serial_Controller-if00-port0\"";
}

std::string CheckScaleBaud(const std::string& baud)
{
    // Only these exact spellings pass: "09600" and "9600 " are refused.
    for (const char* rate : {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"})
        if (baud == rate)
            return {};
    return "it must be one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 (bits per second, as the scale is set)";
}

std::string CheckScaleFraming(const std::string& framing)
{
    // Exactly three characters, case-sensitive: "8n1" is refused.
    static const std::regex form("^[78][NEO][12]$");
    if (std::regex_match(framing, form))
        return {};
    return "it must be data bits (7 or 8), parity (N, E or O) and stop bits (1 or 2), for example \"8N1\" or \"7E1\"";
}

std::string ScaleRequestBytes(const std::string& request)
{
    std::string bytes;
    // The three escapes are decoded as the loop goes. Any other character after "\", or any
    // control or non-ASCII byte, empties the result.
    for (std::string::size_type i = 0; i < request.size(); ++i) {
        const char c = request[i];
        if (c < ' ' || c > '~')
            return {};
        if (c != '\\') {
            bytes += c;
            continue;
        }
        // A "\" at the very end reads '\0' and is refused.
        const char next = i + 1 < request.size() ? request[++i] : '\0';
        if (next != 'r' && next != 'n' && next != '\\')
            return {};
        bytes += next == 'r' ? '\r' : next == 'n' ? '\n' : '\\';
    }
    // The 32-byte limit applies after decoding: "SI\r\n" is six characters typed but four bytes
    // sent.
    return bytes.size() <= 32 ? bytes : std::string();
}

std::string CheckScaleRequest(const std::string& request)
{
    // An empty value means the scale sends on its own. Otherwise an empty decoded result means the
    // value is bad.
    if (request.empty() || !ScaleRequestBytes(request).empty())
        return {};
    return "it must be empty (the scale sends on its own) or at most 32 characters of printable ASCII, with \\r, \\n and \\\\ "
           "for a carriage return, a line feed and a backslash, for example \"SI\\r\\n\" or \"W\"";
}

std::string CheckScaleKey(const std::string& key)
{
    // The key takes the same form as the scanner prefix, but an empty value is refused.
    if (!ScannerPrefixKey(key).Key.empty())
        return {};
    return "it must be a key with optional modifiers joined by \"+\": F1 to F24, Pause, ScrollLock, Insert, or A to Z and 0 to 9 "
           "with Ctrl or Alt; for example \"F9\" or \"Ctrl+W\"";
}

std::string CheckScaleUnit(const std::string& unit)
{
    return unit == "kg" || unit == "g" ? std::string() : "it must be \"kg\" or \"g\"";
}

std::string CheckScaleEndKey(const std::string& key)
{
    // The match is case-sensitive: "enter" is refused.
    return key == "none" || key == "Tab" || key == "Enter" ? std::string() : "it must be \"none\", \"Tab\" or \"Enter\"";
}
