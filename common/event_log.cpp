#include "event_log.h"

#include <cstdio>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace {
// sd_journal_send() reports success where no journal listens (a container, a system without
// systemd) and the line is lost: look for the journal's socket first.
bool JournalListens()
{
    static const bool listens = access("/run/systemd/journal/socket", W_OK) == 0;
    return listens;
}
} // namespace

void LogEvent(TEventLevel level, const QString& text)
{
    const QByteArray line = text.toUtf8();
    const int priority = level == TEventLevel::Warning ? LOG_WARNING : LOG_INFO;
    if (!JournalListens() || sd_journal_send("MESSAGE=%s", line.constData(), "PRIORITY=%i", priority,
                                             "SYSLOG_IDENTIFIER=quorvel-erp", nullptr) < 0)
        std::fprintf(stderr, "quorvel-erp: %s\n", line.constData());
}
