#pragma once

#include <QDateTime>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

// A certificate authority of the test's own, made with the openssl command, that issues
// server certificates for any name and any validity period.
class TTestCa {
public:
    TTestCa();

    bool IsValid() const { return !Certificate.isNull(); }
    QSslCertificate Certificate;

    // Server settings with a certificate for `subjectAltName` (such as "IP:127.0.0.1"),
    // valid from `notBefore` to `notAfter`, its chain up to this authority.
    QSslConfiguration ServerTls(const QString& subjectAltName, const QDateTime& notBefore, const QDateTime& notAfter);
    // Valid from yesterday for a year.
    QSslConfiguration ServerTls(const QString& subjectAltName);
    // A workstation's client certificate for `name`, valid from `notBefore` to `notAfter`, and its
    // RSA key, written to `folder` as NAME.pem and NAME.key (mode 0600); the certificate's path,
    // "" when openssl failed.
    QString IssueClient(const QString& name, const QDateTime& notBefore, const QDateTime& notAfter, const QString& folder);
    // A server's certificate for `subjectAltName`, valid from yesterday for a year, written as
    // IssueClient writes a client's.
    QString IssueServer(const QString& name, const QString& subjectAltName, const QString& folder);
    // The authority's own certificate written to `path`.
    bool WriteCertificate(const QString& path) const;

private:
    bool Run(const QStringList& arguments);
    // Issues NAME.pem and NAME.key in the authority's folder for `subject`, with `extension`.
    bool Issue(const QString& name, const QString& subject, const QString& extension, const QDateTime& notBefore, const QDateTime& notAfter);
    // The certificate and key issued as `issued` copied to `folder` as NAME.pem and NAME.key.
    QString CopyOut(const QString& issued, const QString& name, const QString& folder);

    QTemporaryDir FFolder;
    int FIssued = 0;
};
