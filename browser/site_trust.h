#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QWebEngineCertificateError>
#include <optional>

// The certificate authorities the client trusts for the site, one list for the sign-in and the
// view alike: by default the system's store (what update-ca-certificates installs), which the
// browser engine on its own would not read.
class TSiteTrust {
public:
    // `authorities`: the list to trust; none for the system's store.
    explicit TSiteTrust(std::optional<QList<QSslCertificate>> authorities = std::nullopt);

    // The TLS settings of the sign-in's connection; none when the system's store is trusted,
    // which is what a connection reads by itself (and a plain http site then loads no TLS at all).
    std::optional<QSslConfiguration> Configuration() const;

    // What is wrong with a chain for `host`, checked against the list; empty when it verifies.
    QList<QSslError> Verify(const QList<QSslCertificate>& chain, const QString& host);

private:
    std::optional<QList<QSslCertificate>> FAuthorities;  // the system's store is read when first needed
    bool FSystem;
};

// Whether the engine may go on despite `error`: only an authority it does not know, and then
// only when the chain verifies against `trust`. `problem` gets the words for the user otherwise.
bool AcceptCertificate(const QWebEngineCertificateError& error, TSiteTrust& trust, QString* problem);
