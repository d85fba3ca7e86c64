#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <functional>

#include "site_permissions.h"

class QShortcut;
class TPrompts;

// The page's requests to the web platform, answered by the administrator's SitePermissions and,
// for a feature it does not list, by the user once per session: notifications, the camera and the
// microphone, the clipboard's reading, full screen. Every request is answered, at once or when
// the user has; the journal says what was refused and why.
class TPageRequests : public QObject {
public:
    TPageRequests(const TSitePermissions& permissions, const QUrl& site, TPrompts* prompts, QObject* parent);

    // Answers the requests of `page` from now on.
    void Watch(QWebEnginePage* page);
    // A new session: the user's answers are forgotten, and asked for again.
    void ForgetAnswers() { FAnswered.clear(); }

private:
    // Answers `page`'s request for `features` (all of them, or none) from `origin`: `done(granted)`.
    void Resolve(QWebEnginePage* page, const QList<TSiteFeature>& features, const QString& what, const QUrl& origin,
                 std::function<void(bool)> done);
    // Asks the user the next question waiting, if none is open.
    void AskNext();
    void FullScreen(QWebEnginePage* page, QWebEngineFullScreenRequest request);

    struct TQuestion {
        QPointer<QWebEnginePage> Page;
        QList<TSiteFeature> Features;
        QString What;
        QUrl Origin;
        std::function<void(bool)> Done;
    };
    TSitePermissions FPermissions;
    QUrl FSite;
    TPrompts* FPrompts;
    QHash<TSiteFeature, bool> FAnswered;                 // the user's answers in this session
    QList<TQuestion> FQuestions;                         // waiting for the user, the first one asked
    bool FAsking = false;
    QPointer<QShortcut> FLeaveFullScreen;                // Esc, while a page fills the screen
    Qt::WindowStates FStateBeforeFullScreen;
};
