/*
 * A throwaway certificate authority for tests, driven through the openssl command line inside the
 * temporary folder FFolder. The constructor writes the ca configuration, an empty index and a
 * starting serial, then makes the CA's own self-signed key and certificate; Certificate is set
 * only when that last step succeeds. Issue makes a key and request and has the CA sign it with the
 * given validity window. ServerTls turns an issued pair into a QSslConfiguration, while
 * IssueClient and IssueServer copy the pair into a caller's folder. FIssued numbers every issue,
 * so their file names never clash.
 */
#include "test_ca.h"

#include <QFile>
#include <QProcess>
#include <QSslKey>

namespace {
// copy_extensions = copy carries the request's -addext extension into the signed certificate;
// unique_subject = no lets one subject be signed more than once; the policy asks only for a
// commonName.
const char kConfig[] = R"([ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any_name
copy_extensions = copy
unique_subject = no
[any_name]
commonName = supplied
)";

// Fourteen digits of UTC time followed by Z, the form that openssl ca's -startdate and -enddate
// take.
QString AsnTime(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) + u'Z';
}
} // namespace

TTestCa::TTestCa()
{
    QFile config(FFolder.filePath("ca.cnf"));
    QFile index(FFolder.filePath("index.txt"));
    QFile serial(FFolder.filePath("serial"));
    if (!config.open(QIODevice::WriteOnly) || !index.open(QIODevice::WriteOnly) || !serial.open(QIODevice::WriteOnly))
        return;
    config.write(kConfig);
    // openssl ca reads this as a hexadecimal serial for the next certificate and advances the file
    // after each signing.
    serial.write("1000\n");
    config.close();
    index.close();
    serial.close();
    // -nodes leaves ca.key unencrypted, so the later signing runs need no passphrase.
    if (Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=QuorvelERP Test CA", "-keyout",
             "ca.key", "-out", "ca.pem"}))
        Certificate = QSslCertificate::fromPath(FFolder.filePath("ca.pem")).value(0);
}

// The working directory is FFolder, so every relative name (ca.cnf, ca.pem, the keys) resolves
// there; a time-out or nonzero exit logs openssl's error output and gives false.
bool TTestCa::Run(const QStringList& arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(FFolder.path());
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(arguments.join(u' ')), openssl.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool TTestCa::Issue(const QString& name, const QString& subject, const QString& extension, const QDateTime& notBefore,
                    const QDateTime& notAfter)
{
    // The request carries the extension, and signing copies it; && skips signing when the request
    // fails. The files are name.key, name.csr and name.pem.
    return Run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", subject, "-addext", extension, "-keyout", name + ".key", "-out",
                name + ".csr"}) &&
           Run({"ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key", "-startdate", AsnTime(notBefore),
                "-enddate", AsnTime(notAfter), "-notext", "-in", name + ".csr", "-out", name + ".pem"});
}

QSslConfiguration TTestCa::ServerTls(const QString& subjectAltName, const QDateTime& notBefore, const QDateTime& notAfter)
{
    // The counter is shared with IssueClient and IssueServer: the first issue is server1, the next
    // server2 or client2.
    const QString name = QStringLiteral("server%1").arg(++FIssued);
    if (!Issue(name, "/CN=test server", "subjectAltName=" + subjectAltName, notBefore, notAfter))
        return {};
    QFile key(FFolder.filePath(name + ".key"));
    key.open(QIODevice::ReadOnly);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Leaf first, then the CA, so a peer receives the whole chain.
    tls.setLocalCertificateChain(QSslCertificate::fromPath(FFolder.filePath(name + ".pem")) + QList{Certificate});
    tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    return tls;
}

QString TTestCa::IssueClient(const QString& name, const QDateTime& notBefore, const QDateTime& notAfter, const QString& folder)
{
    const QString issued = QStringLiteral("client%1").arg(++FIssued);
    return Issue(issued, "/CN=" + name, "extendedKeyUsage=clientAuth", notBefore, notAfter) ? CopyOut(issued, name, folder) : QString();
}

QString TTestCa::IssueServer(const QString& name, const QString& subjectAltName, const QString& folder)
{
    const QString issued = QStringLiteral("server%1").arg(++FIssued);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return Issue(issued, "/CN=" + name, "subjectAltName=" + subjectAltName, now.addDays(-1), now.addDays(365))
               ? CopyOut(issued, name, folder)
               : QString();
}

QString TTestCa::CopyOut(const QString& issued, const QString& name, const QString& folder)
{
    const QString certificate = folder + '/' + name + ".pem";
    const QString key = folder + '/' + name + ".key";
    // QFile::copy does not overwrite an existing file, so earlier copies are removed first.
    QFile::remove(certificate);
    QFile::remove(key);
    // The key is left readable by its owner alone; any failure returns an empty path.
    if (!QFile::copy(FFolder.filePath(issued + ".pem"), certificate) || !QFile::copy(FFolder.filePath(issued + ".key"), key) ||
        !QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner))
        return {};
    return certificate;
}

bool TTestCa::WriteCertificate(const QString& path) const
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(Certificate.toPem()) > 0;
}

// Valid from a day back, so it already holds now, to a year ahead.
QSslConfiguration TTestCa::ServerTls(const QString& subjectAltName)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return ServerTls(subjectAltName, now.addDays(-1), now.addDays(365));
}
