#include "site_trust.h"

namespace {

QString Describe(QWebEngineCertificateError::Type type)
{
    using E = QWebEngineCertificateError;
    switch (type) {
    case E::CertificateAuthorityInvalid:
        return QStringLiteral("证书的颁发机构不受信任");
    case E::CertificateDateInvalid:
        return QStringLiteral("证书已过期或尚未生效");
    case E::CertificateCommonNameInvalid:
    case E::CertificateNonUniqueName:
    case E::CertificateNameConstraintViolation:
        return QStringLiteral("证书与网站名称不符");
    case E::CertificateRevoked:
        return QStringLiteral("证书已被吊销");
    case E::CertificateWeakSignatureAlgorithm:
    case E::CertificateWeakKey:
        return QStringLiteral("证书的加密强度太弱");
    default:
        return QStringLiteral("证书无效");
    }
}

QString Describe(const QList<QSslError>& errors)
{
    using E = QWebEngineCertificateError;
    for (const QSslError& error : errors) {
        switch (error.error()) {
        case QSslError::CertificateExpired:
        case QSslError::CertificateNotYetValid:
            return Describe(E::CertificateDateInvalid);
        case QSslError::HostNameMismatch:
            return Describe(E::CertificateCommonNameInvalid);
        case QSslError::CertificateRevoked:
            return Describe(E::CertificateRevoked);
        default:
            break;
        }
    }
    return Describe(E::CertificateAuthorityInvalid);
}

// Makes `authorities` those of Qt's default TLS settings, which a chain is verified against.
void TrustByDefault(const QList<QSslCertificate>& authorities)
{
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

} // namespace

TSiteTrust::TSiteTrust(std::optional<QList<QSslCertificate>> authorities)
    : FAuthorities(std::move(authorities)), FSystem(!FAuthorities)
{
    // Set once, before any connection is made, never swapped: a socket made meanwhile, on any
    // thread, sees one set.
    if (FAuthorities)
        TrustByDefault(*FAuthorities);
}

std::optional<QSslConfiguration> TSiteTrust::Configuration() const
{
    // The system's store is what Qt reads by itself, folder by folder as needed: loading it
    // whole would cost start-up a tenth of a second.
    if (FSystem)
        return std::nullopt;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(*FAuthorities);
    return configuration;
}

QList<QSslError> TSiteTrust::Verify(const QList<QSslCertificate>& chain, const QString& host)
{
    // Qt verifies a chain against the default configuration's authorities only, and reads the
    // system's store into them only as a connection needs it: the whole store, once, when first
    // asked here (the same authorities, so no connection sees another set).
    if (!FAuthorities) {
        FAuthorities = QSslConfiguration::systemCaCertificates();
        TrustByDefault(*FAuthorities);
    }
    return chain.isEmpty() ? QList<QSslError>{QSslError(QSslError::UnspecifiedError)} : QSslCertificate::verify(chain, host);
}

bool AcceptCertificate(const QWebEngineCertificateError& error, TSiteTrust& trust, QString* problem)
{
    if (error.type() != QWebEngineCertificateError::CertificateAuthorityInvalid) {
        *problem = Describe(error.type());
        return false;
    }
    const QList<QSslError> errors = trust.Verify(error.certificateChain(), error.url().host());
    if (!errors.isEmpty()) {
        *problem = Describe(errors);
        return false;
    }
    if (!error.isOverridable()) {
        *problem = Describe(error.type());  // the site insists on strict checks (HSTS)
        return false;
    }
    return true;
}
