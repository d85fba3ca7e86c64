#pragma once

#include <QDateTime>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

// The workstation's own TLS client certificate and its key, presented to the site's origin and
// to the origins listed beside it, to no other host.
struct TClientIdentity {
    QSslCertificate Certificate;
    QSslKey Key;
    QStringList Origins;                                 // "https://host[:port]" besides the site's

    bool IsSet() const { return !Certificate.isNull(); }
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
