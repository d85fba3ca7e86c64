#pragma once

#include <QWebEngineUrlRequestInterceptor>

// Tells that a page is about to load a resource. The engine may call interceptors off the UI
// thread, so the news travels by a queued signal.
class TResourceLoadWatcher : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo&) override { emit ResourceLoad(); }
Q_SIGNALS:
    void ResourceLoad();
};
