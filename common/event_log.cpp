/*
 * Sends each event to the registered listeners and, for logged lines, to the systemd journal with
 * the kind's own MESSAGE_ID, or to stderr when the journal is absent or refuses. A static table
 * pairs every TEvent with its ID, and both EventMessageId and EventKinds read it in declaration
 * order. Listeners live in a function-local map keyed by ever-growing integers, so removing one by
 * its id leaves the others in place. NoteEvent reaches only the listeners, while LogEvent tells
 * the listeners before it writes the line.
 */
#include "event_log.h"

#include <QByteArrayList>
#include <QMap>
#include <cstdio>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace {
// sd_journal_send() reports success where no journal listens (a container, a system without
// systemd) and the line is lost: look for the journal's socket first.
bool JournalListens()
{
    // Checked once per process, so a journal socket that appears or vanishes later is not noticed.
    static const bool listens = access("/run/systemd/journal/socket", W_OK) == 0;
    return listens;
}

QMap<int, TEventSink>& Listeners()
{
    // A function-local static, so the map exists before the first listener registers, whatever the
    // order of static initialization.
    static QMap<int, TEventSink> listeners;
    return listeners;
}

void Tell(TEventLevel level, TEvent event, const QString& text, std::initializer_list<TEventField> fields)
{
    // Skips copying the fields into a list when nobody listens.
    if (Listeners().isEmpty())
        return;
    const QList<TEventField> list(fields);
    // std::as_const keeps the iteration off the non-const begin(), which could detach the map.
    for (const TEventSink& listener : std::as_const(Listeners()))
        listener(level, event, text, list);
}

struct TKind {
    TEvent Event;
    const char* MessageId;
};
// Never change an ID: the catalog, administrators' queries and alerts know it.
constexpr TKind kKinds[] = {
    {TEvent::SignIn, "78faa35552e34ed7aadfa4c401494559"},
    {TEvent::SiteUnreachable, "a51207fff7fd4fe9933dfc1da5ca03b3"},
    {TEvent::PageLoaded, "0d7bd0c5b1d04b7e9f2a8c1e3f5a6b7c"},
    {TEvent::ServerCertificate, "ecaebb969f614d4c9b03f7578b9170c4"},
    {TEvent::ClientCertificate, "6de1b1c98d864210bde2bf0f408d0509"},
    {TEvent::RendererStopped, "c1b23528309f42aca8efaf8cb31e7aa4"},
    {TEvent::PageNotAnswering, "57dcf942c05d4447bdbebe599d978041"},
    {TEvent::SessionRenewed, "41543c726c2446889ec69519841ae761"},
    {TEvent::WindowRefused, "966b10eefbb049dc80e85ad1b839c8b2"},
    {TEvent::DesktopBrowser, "f8f38f83c8a941e1a5e4eec8b4e96367"},
    {TEvent::ContentRefused, "31c75af1b217454bb9ed3424e6892384"},
    {TEvent::Permission, "747db5c9b6734ca5ba93bb2e44a2e9c8"},
    {TEvent::Download, "e15d9770f7f94665892f00994385b8b0"},
    {TEvent::Print, "1ee3e10f382e4ac2810999dbbacf30f4"},
    {TEvent::Scanner, "b2d0f27478fb44d181d017573a565872"},
    {TEvent::Scale, "1f81e6ebbab34665a30a4a27d930d3ab"},
    {TEvent::Closing, "f600aabafc9a43b4a26c870a6a5f22ae"},
    {TEvent::Kiosk, "c10e1eb5fdfc41dfb83cd1f6a48a6cdd"},
    {TEvent::Settings, "d78ebb59aa33431ca486d6dc3bbba80c"},
    {TEvent::Client, "12f9b76cc02649ea80366140e73be036"},
};
} // namespace

const char* EventMessageId(TEvent event)
{
    for (const TKind& kind : kKinds)
        if (kind.Event == event)
            return kind.MessageId;
    return "";
}

QList<TEvent> EventKinds()
{
    QList<TEvent> events;
    for (const TKind& kind : kKinds)
        events.append(kind.Event);
    return events;
}

int AddEventListener(TEventSink listener)
{
    // Ids start at 1 and only grow, so an id that was removed is not handed out again while the
    // counter stays in int range.
    static int next = 0;
    Listeners().insert(++next, std::move(listener));
    return next;
}

void RemoveEventListener(int id)
{
    // An id that is not registered is simply ignored.
    Listeners().remove(id);
}

void NoteEvent(TEvent event, std::initializer_list<TEventField> fields)
{
    Tell(TEventLevel::Info, event, QString(), fields);
}

void LogEvent(TEventLevel level, TEvent event, const QString& text, std::initializer_list<TEventField> fields)
{
    // Encoded once, because the same bytes serve as both the journal's MESSAGE and the stderr
    // fallback.
    const QByteArray line = text.toUtf8();
    Tell(level, event, text, fields);
    if (JournalListens()) {
        // Only Warning maps to LOG_WARNING, and every other level is journaled as LOG_INFO.
        const int priority = level == TEventLevel::Warning ? LOG_WARNING : LOG_INFO;
        QByteArrayList entries{"MESSAGE=" + line, "PRIORITY=" + QByteArray::number(priority), "SYSLOG_IDENTIFIER=quorvel-erp",
                               QByteArray("MESSAGE_ID=") + EventMessageId(event)};
        for (const TEventField& field : fields)
            entries.append(QByteArray(field.Name) + '=' + field.Value.toUtf8());
        // Each iovec points into a buffer in `entries`, so `entries` must stay unchanged until the
        // send returns.
        QList<iovec> vector;
        for (QByteArray& entry : entries)
            vector.append({entry.data(), size_t(entry.size())});
        // On a negative result the code falls through to stderr, so the line is still written.
        if (sd_journal_sendv(vector.data(), int(vector.size())) >= 0)
            return;
    }
    // The fallback carries only the sentence, without the fields or the message ID.
    std::fprintf(stderr, "quorvel-erp: %s\n", line.constData());
}
