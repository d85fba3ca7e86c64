#pragma once

#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

// How long the sign-in may take, connection and answer together, before the site is
// opened without waiting any longer.
inline constexpr std::chrono::milliseconds kSignInLimit{10000};

// The sign-in GET with the headers the site expects.
QNetworkRequest MakeSignInRequest(const QUrl& signInUrl);

// A client set up for the sign-in: no proxy, redirects not followed, cookies kept to itself.
void ConfigureSignInClient(QNetworkAccessManager& client);

// Sends the sign-in request and reports once, when the answer's status is known, when the
// request fails, or when the limit passes, whichever comes first. The body is never read.
class TSignInHandshake : public QObject {
    Q_OBJECT
public:
    TSignInHandshake(QNetworkAccessManager& client, const QUrl& signInUrl, std::chrono::milliseconds limit,
                     QObject* parent);
    ~TSignInHandshake() override;

Q_SIGNALS:
    // accepted: a 2xx answer. detail: what happened, for tests and diagnostics.
    void Ended(bool accepted, const QString& detail);

private:
    void Decide();
    void End(bool accepted, const QString& detail);

    QPointer<QNetworkReply> FReply;
    QTimer FLimit;
};
