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

// How long a workstation may go without input before the client starts afresh: a whole number
// of seconds, minutes or hours ("90s", "15min", "1h"), at least 30 seconds and at most a day;
// "" for never.
std::string CheckIdleReset(const std::string& duration);
// The seconds of a good IdleReset value; 0 for "" (never) and for a value the check refuses.
long IdleResetSeconds(const std::string& duration);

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
