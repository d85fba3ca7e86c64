/*
 * Loads the workstation's TLS client certificate and private key from PEM files with OpenSSL,
 * checks them, and holds them in TClientIdentity in Qt's own certificate and key types.
 * ReadClientIdentity refuses a key file other users can read before reading anything, then parses
 * both files, checks the key's type and that it belongs to the certificate, re-encodes the key for
 * QSslKey and warns about an expiry that is near or past. Any failure sets `problem` and returns
 * an empty identity, so IsSet is false: AddTo and SignInTls then add nothing, and Choose sends no
 * certificate.
 */
#include "client_identity.h"

#include <QFile>
#include <QUrl>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineClientCertificateStore>
#include <QWebEngineProfile>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include "event_log.h"

namespace {
// A certificate with fewer whole days left than this gets a warning.
constexpr qint64 kWarnDays = 30;

// A unique_ptr whose deleter calls the given OpenSSL free function, so every object is freed on
// each early return.
template <class T, void (*Free)(T*)>
using TOwned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

// A PEM key with a pass phrase is refused, not asked for: nobody is there to type it.
int NoPassPhrase(char*, int, int, void*)
{
    // Returning -1 makes the PEM reader fail on an encrypted key, which then shows up as a null
    // key below.
    return -1;
}

// Callers test `problem`, not the bytes: an empty file that can be read passes here and fails
// later at the PEM parse.
QByteArray ReadFile(const QString& path, QString* problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        // An open error on a file that exists is taken as a permission problem, so the hint about
        // the group is added.
        if (file.error() == QFileDevice::OpenError && file.exists())
            *problem += QStringLiteral(" (the workstation's users read it as members of the group quorvel-erp)");
        return {};
    }
    return file.readAll();
}
} // namespace

TClientIdentity ReadClientIdentity(const QString& certificatePath, const QString& keyPath, QString* problem, QStringList* warnings,
                                   const QDateTime& now)
{
    // With no key path, both PEM blocks come from the certificate file.
    const QString keyFile = keyPath.isEmpty() ? certificatePath : keyPath;
    // Others must not read the key, whoever this user is: a key others read names them too.
    struct stat status = {};
    // If stat fails, the check is skipped and ReadFile reports the missing file. Any read or write
    // bit for others refuses the key: mode 0644 has S_IROTH, is refused, and is shown as "0644"
    // (four octal digits, zero-padded).
    if (::stat(QFile::encodeName(keyFile).constData(), &status) == 0 && (status.st_mode & (S_IROTH | S_IWOTH))) {
        *problem = QStringLiteral("%1 holds the workstation's key and other users may read it (mode %2): make it root:quorvel-erp, mode 0640")
                       .arg(keyFile)
                       .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return TClientIdentity();
    }
    const QByteArray certificatePem = ReadFile(certificatePath, problem);
    // `problem` must come in empty, or the function returns an empty identity here.
    if (!problem->isEmpty())
        return TClientIdentity();
    // The same file is not read twice; its bytes are reused.
    const QByteArray keyPem = keyFile == certificatePath ? certificatePem : ReadFile(keyFile, problem);
    if (!problem->isEmpty())
        return TClientIdentity();

    // The BIO reads the QByteArray in place; the array is declared first, so it outlives the BIO.
    TOwned<BIO, BIO_free_all> certificateBio(BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size())));
    TOwned<X509, X509_free> certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        *problem = QStringLiteral("%1 holds no PEM certificate").arg(certificatePath);
        return TClientIdentity();
    }
    TOwned<BIO, BIO_free_all> keyBio(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())));
    TOwned<EVP_PKEY, EVP_PKEY_free> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, NoPassPhrase, nullptr));
    // EVP_PKEY_NONE for a missing key lets one test refuse both an unreadable key and one of
    // another algorithm.
    const int type = key ? EVP_PKEY_base_id(key.get()) : EVP_PKEY_NONE;
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_EC) {
        *problem = QStringLiteral("%1 holds no PEM private key without a pass phrase, RSA or EC").arg(keyFile);
        return TClientIdentity();
    }
    // Fails when the key's public half differs from the certificate's public key.
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
        *problem = QStringLiteral("the key in %1 is not the key of the certificate in %2").arg(keyFile, certificatePath);
        return TClientIdentity();
    }

    // Qt's own forms of the two, for the sign-in and the engine.
    TOwned<BIO, BIO_free_all> out(BIO_new(BIO_s_mem()));
    // Writes the key as unencrypted PEM, the form QSslKey is then given, whatever PEM layout the
    // file used.
    PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // `data` points into the BIO's memory, valid only until `out` is freed; the QByteArray below
    // copies it.
    const long size = BIO_get_mem_data(out.get(), &data);
    TClientIdentity identity;
    identity.Key = QSslKey(QByteArray(data, int(size)), type == EVP_PKEY_RSA ? QSsl::Rsa : QSsl::Ec, QSsl::Pem);
    identity.Certificate = QSslCertificate(certificatePem, QSsl::Pem);
    if (identity.Key.isNull() || identity.Certificate.isNull()) {
        *problem = QStringLiteral("the certificate in %1 or its key cannot be used").arg(certificatePath);
        return TClientIdentity();
    }

    const QDateTime expiry = identity.Certificate.expiryDate();
    // Integer division truncates: 29 days 23 hours left gives 29, which is below 30 and warns; 30
    // days 5 hours gives 30, which does not.
    const qint64 daysLeft = now.secsTo(expiry) / 86400;
    // Expiry is tested on the times themselves, so a certificate that expired two hours ago
    // (daysLeft 0) counts as expired.
    if (expiry <= now)
        warnings->append(QStringLiteral("the certificate in %1 (%2) has expired: the site will refuse it")
                             .arg(certificatePath, DescribeCertificate(identity.Certificate)));
    else if (daysLeft < kWarnDays)
        warnings->append(QStringLiteral("the certificate in %1 (%2) expires in %3 days")
                             .arg(certificatePath, DescribeCertificate(identity.Certificate))
                             .arg(daysLeft));
    return identity;
}

QString DescribeCertificate(const QSslCertificate& certificate)
{
    return QStringLiteral("%1, expires %2")
        .arg(certificate.subjectDisplayName(), certificate.expiryDate().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")));
}

void TClientIdentity::AddTo(QWebEngineProfile* profile) const
{
    // An empty identity leaves the profile's store untouched.
    if (IsSet())
        profile->clientCertificateStore()->add(Certificate, Key);
}

std::optional<QSslConfiguration> TClientIdentity::SignInTls(std::optional<QSslConfiguration> tls) const
{
    // Without a certificate, `tls` comes back unchanged, even when it holds no configuration.
    if (!IsSet())
        return tls;
    QSslConfiguration withCertificate = tls.value_or(QSslConfiguration::defaultConfiguration());
    withCertificate.setLocalCertificate(Certificate);
    withCertificate.setPrivateKey(Key);
    return withCertificate;
}

void TClientIdentity::Choose(QWebEngineClientCertificateSelection selection, const QString& siteUrl) const
{
    // The URL of the server that asks for a certificate.
    const QUrl asking = selection.host();
    const auto isOrigin = [&asking](const QString& origin) {
        const QUrl url(origin);
        // Scheme must be https, the host must match ignoring case, and a missing port counts as
        // 443 on both sides: an origin without a port matches a server on 443, not one on 8443.
        return url.scheme() == QLatin1String("https") && url.host().compare(asking.host(), Qt::CaseInsensitive) == 0 &&
               url.port(443) == asking.port(443);
    };
    // Only a certificate the engine offers that equals ours is selected. If the profile's store
    // never received it, the request falls through to none.
    if (IsSet() && (isOrigin(siteUrl) || std::any_of(Origins.begin(), Origins.end(), isOrigin)))
        for (const QSslCertificate& offered : selection.certificates())
            if (offered == Certificate)
                return selection.select(offered);
    const QString host = QStringLiteral("%1:%2").arg(asking.host()).arg(asking.port(443));
    LogEvent(TEventLevel::Info, TEvent::ClientCertificate, QStringLiteral("client certificate asked for by %1: none sent").arg(host),
             {{"QUORVEL_HOST", host}});
    // Every other request, and a matching one whose certificate was not offered, gets no
    // certificate.
    selection.selectNone();
}
