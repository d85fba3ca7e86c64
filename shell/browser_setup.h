#pragma once

#include <QList>
#include <QLocale>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "client_identity.h"
#include "document_link.h"
#include "hang_watch.h"
#include "idle_watch.h"
#include "print_queue.h"
#include "scanners.h"
#include "session.h"
#include "site_permissions.h"
#include "sign_in.h"
#include "site_profile.h"
#include "window_rules.h"

class TFrmDownLoad;
class TPrompts;

// Everything the main window takes from outside; tests point it at a loopback site and
// answer its prompts.
struct TBrowserSetup {
    QString SiteUrl;                                     // root of the ERP site, ending in "/"
    QStringList DocumentLinkPatterns = DefaultDocumentLinkPatterns();  // links that may open a window
    QStringList DocumentWindowPatterns;                  // windows on the site a click may open
    TOtherSites OtherSites = TOtherSites::DesktopBrowser;  // where a click to another site leads
    QStringList TrustedOrigins;                          // origins besides the site's the pages may load from
    TEngineHardening Engine;                             // what the administrator undid of the engine's hardening
    TPrompts* Prompts = nullptr;
    TFrmDownLoad* FrmDownLoad = nullptr;
    std::function<std::string()> MacSource;              // the sign-in hardware address; may throw
    std::chrono::milliseconds SignInLimit = kSignInLimit;
    std::optional<QList<QSslCertificate>> TrustedAuthorities;  // none: the system's store
    TClientIdentity ClientIdentity;                      // the workstation's certificate; none unless set
    QLocale Locale = QLocale::system();                  // the languages the site is asked for
    QString CacheFolder;                                 // the site's cached files; empty: the user's cache folder
    TSessionSource Session;
    std::chrono::seconds IdleReset{0};                   // no input for this long: start afresh; 0: never
    QString MetricsFile;                                 // the metrics' file, "%u" the user's name; "": none
    THangTimes Hang;                                     // when a page that stopped answering is told, and reloaded
    QList<TDirectPrintRule> DirectPrint;                 // prints that go straight to a queue
    TSitePermissions SitePermissions;                    // what the page may use without asking
    TScannerSetup Scanners;                              // barcode scanners that type into the page's fields
    std::chrono::milliseconds IdleCountdown = kIdleCountdown;  // the last countdown before that (tests shorten it)
};
