#pragma once

#include <QUrl>
#include <functional>

class QObject;

// Hands a web address to the desktop's default browser, the freedesktop way (xdg-open), and
// does not wait for it. `failed` runs, in `context`, when no browser could be started: xdg-open
// is missing or ends with a failure (no browser set, say). A browser that is still open when the
// client ends stays open.
void OpenInDesktopBrowser(const QUrl& url, QObject* context, std::function<void(const QString& reason)> failed);
