#pragma once

#include <QDateTime>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <optional>

class QWebEngineClientCertificateSelection;
class QWebEngineProfile;

// The workstation's own TLS client certificate and its key, presented to the site's origin and
// to the origins listed beside it, to no other host.
struct TClientIdentity {
    QSslCertificate Certificate;
    QSslKey Key;
    QStringList Origins;                                 // "https://host[:port]" besides the site's

    bool IsSet() const { return !Certificate.isNull(); }

    // A session's profile holds the certificate for its pages (the engine's store is in memory,
    // per profile).
    void AddTo(QWebEngineProfile* profile) const;
    // The sign-in's TLS settings, `tls` (none: Qt's defaults) with the certificate: the sign-in
    // goes to the site's own origin.
    std::optional<QSslConfiguration> SignInTls(std::optional<QSslConfiguration> tls) const;
    // Answers a server's request for a certificate: this one for the site (`siteUrl`) and the
    // origins listed, none for anyone else, never one of the user's own the engine found elsewhere.
    void Choose(QWebEngineClientCertificateSelection selection, const QString& siteUrl) const;
};

// Reads the certificate from `certificatePath` and its key from `keyPath` (the certificate's
// file when empty). `problem` gets what keeps them from being used: a file that cannot be read
// or holds no PEM certificate or no unencrypted RSA or EC key, a key file other users may read,
// a key that is not the certificate's. `warnings` gets a certificate that has expired or expires
// within 30 days of `now`. The identity is empty when there is a problem.
TClientIdentity ReadClientIdentity(const QString& certificatePath, const QString& keyPath, QString* problem, QStringList* warnings,
                                   const QDateTime& now = QDateTime::currentDateTimeUtc());

// The certificate as the journal names it: its subject and when it expires.
QString DescribeCertificate(const QSslCertificate& certificate);
