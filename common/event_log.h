#pragma once

#include <QString>

// One line for the administrator about something that happened: to the systemd journal
// (identifier "quorvel-erp", `journalctl -t quorvel-erp`) where there is one, else to stderr.
// Never the pages' content, never credentials.
enum class TEventLevel { Info, Warning };
void LogEvent(TEventLevel level, const QString& text);
