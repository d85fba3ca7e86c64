#include "sign_in.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

QNetworkRequest MakeSignInRequest(const QUrl& signInUrl)
{
    QNetworkRequest request(signInUrl);
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    request.setRawHeader("Content-Type", "text/html");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    return request;
}

void ConfigureSignInClient(QNetworkAccessManager& client)
{
    client.setProxy(QNetworkProxy::NoProxy);
    client.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // 401 and 407 stay failures: no credentials are ever offered (authenticationRequired is left unanswered).
}

TSignInHandshake::TSignInHandshake(QNetworkAccessManager& client, const QUrl& signInUrl,
                                   std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent)
{
    FReply = client.get(MakeSignInRequest(signInUrl));
    // Nothing of the body is wanted: keep at most a little of it buffered.
    FReply->setReadBufferSize(16 * 1024);
    connect(FReply, &QNetworkReply::metaDataChanged, this, &TSignInHandshake::Decide);
    connect(FReply, &QNetworkReply::finished, this, &TSignInHandshake::Decide);
    FLimit.setSingleShot(true);
    connect(&FLimit, &QTimer::timeout, this, [this] { End(false, QStringLiteral("no answer in time")); });
    FLimit.start(limit);
}

TSignInHandshake::~TSignInHandshake()
{
    if (FReply) {
        FReply->disconnect(this);
        FReply->abort();
        FReply->deleteLater();
    }
}

void TSignInHandshake::Decide()
{
    if (!FReply)
        return;
    const QVariant status = FReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        End(code >= 200 && code < 300, QStringLiteral("HTTP %1").arg(code));
    } else if (FReply->isFinished()) {
        End(false, FReply->errorString());
    }
}

void TSignInHandshake::End(bool accepted, const QString& detail)
{
    if (!FReply)
        return;
    FLimit.stop();
    QNetworkReply* reply = FReply;
    FReply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    emit Ended(accepted, detail);
}
