#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <initializer_list>

// One line for the administrator about something that happened: to the systemd journal
// (identifier "quorvel-erp", `journalctl -t quorvel-erp`) where there is one, else to stderr.
// Never the pages' content, never credentials.
enum class TEventLevel { Info, Warning };

// What a line is about. Each kind has a MESSAGE_ID of its own, which the journal's catalog
// (packaging/quorvel-erp.catalog) explains: `journalctl MESSAGE_ID=...` finds every line of a
// kind on a machine.
enum class TEvent {
    SignIn,                                              // the sign-in's outcome
    SiteUnreachable,                                     // the site could not be reached; tried again
    PageLoaded,                                          // a page of the site came in (noted, not journaled)
    ServerCertificate,                                   // a server's certificate refused
    ClientCertificate,                                   // the workstation's certificate: at start, refused, asked for
    RendererStopped,                                     // a page's renderer ended unasked
    PageNotAnswering,                                    // a page that stopped answering, and what became of it
    SessionRenewed,                                      // a new session signed in (idle reset, a stuck page)
    WindowRefused,                                       // a window or link the client did not open
    DesktopBrowser,                                      // an address sent to the desktop's browser
    ContentRefused,                                      // content from an origin that is not trusted
    Permission,                                          // what the page asked to use, and the answer
    Download,                                            // a document saved or not
    Print,                                               // a print sent, failed, or of unknown end
    Scanner,                                             // barcode scanners
    Scale,                                               // the weighing scale
    Closing,                                             // the client's window closed, or not
    Kiosk,                                               // the kiosk session's supervisor
    Settings,                                            // the settings, the sandbox and the engine's hardening
    Client,                                              // the client itself (a second start)
};

// A field beside the sentence, named QUORVEL_...: what the line is about, for the journal's
// queries and its forwarders.
struct TEventField {
    const char* Name;
    QString Value;
};

void LogEvent(TEventLevel level, TEvent event, const QString& text, std::initializer_list<TEventField> fields = {});

// The MESSAGE_ID of `event`: 32 lower-case hex digits.
const char* EventMessageId(TEvent event);
// Every kind, in order.
QList<TEvent> EventKinds();

// Something the monitoring counts that is no line for the journal (a code a scanner typed, a
// document saved): only the listeners hear it, with an empty sentence.
void NoteEvent(TEvent event, std::initializer_list<TEventField> fields = {});

// Who hears every line and note besides the journal: the metrics, and the tests. Returns what
// RemoveEventListener takes.
using TEventSink = std::function<void(TEventLevel, TEvent, const QString&, const QList<TEventField>&)>;
int AddEventListener(TEventSink listener);
void RemoveEventListener(int id);
