/*
 * Creates certificate identities by running the openssl command line into the object's temporary
 * directory, and caches each one under its name in identities_ so a repeated request runs no
 * openssl. shared() hands out one instance per process. identity() makes self-signed identities,
 * and issuedIdentity() signs new ones with an identity made earlier. A failed openssl step leaves
 * the cached identity with empty paths and the reason in error_.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QMutex>
#include <QProcess>

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened yields empty bytes, and so does the empty path of a failed
    // identity.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray TestIdentity::certificateDerBytes() const
{
    return readWholeFile(certificateDer);
}

QByteArray TestIdentity::keyDerBytes() const
{
    return readWholeFile(keyDer);
}

TestCertificates::TestCertificates() = default;

TestCertificates& TestCertificates::shared()
{
    static TestCertificates certificates;
    return certificates;
}

bool TestCertificates::run(const QStringList& arguments)
{
    QProcess openssl;
    // Merged channels put openssl's diagnostics into the text kept in error_.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // Fails on a 120 second timeout, a crash or a nonzero exit code.
    if (!openssl.waitForFinished(120000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        error_ = QStringLiteral("openssl %1: %2").arg(arguments.join(' '), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

const TestIdentity& TestCertificates::identity(const QString& name, const QString& applicationUri)
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    auto found = identities_.find(name);
    // The cache is keyed by name alone, so a later call with the same name but another
    // applicationUri gets the first identity.
    if (found != identities_.end())
        return found->second;

    // Files are named after the identity: the name "server" gives server_cert.der,
    // server_cert.pem, server_key.der and server_key.pem.
    const QString base = dir_.filePath(name);
    TestIdentity made{applicationUri, base + QStringLiteral("_cert.der"), base + QStringLiteral("_cert.pem"),
                      base + QStringLiteral("_key.der"), base + QStringLiteral("_key.pem")};
    // The steps are chained with &&, so an invalid directory runs no openssl at all, and each DER
    // conversion runs only after the PEM files exist.
    const bool ok =
        dir_.isValid() &&
        run({"req",     "-x509",
             "-newkey", "rsa:2048",
             "-nodes",  "-sha256",
             "-days",   "3650",
             "-keyout", made.keyPem,
             "-out",    made.certificatePem,
             "-subj",   "/CN=" + name + "/O=ZEL Connect test",
             "-addext", "subjectAltName=URI:" + applicationUri + ",DNS:localhost",
             "-addext", "keyUsage=digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyCertSign",
             "-addext", "extendedKeyUsage=serverAuth,clientAuth"}) &&
        run({"x509", "-in", made.certificatePem, "-outform", "DER", "-out", made.certificateDer}) &&
        run({"rsa", "-in", made.keyPem, "-outform", "DER", "-out", made.keyDer});
    // A failure is cached as well, so it is not retried; only applicationUri is kept.
    if (!ok)
        made = TestIdentity{applicationUri, {}, {}, {}, {}};
    // std::map nodes do not move, so the returned reference stays valid as other identities are
    // added.
    return identities_.emplace(name, made).first->second;
}

const TestIdentity& TestCertificates::issuedIdentity(const QString& name, const QString& applicationUri,
                                                    const TestIdentity& issuer)
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    auto found = identities_.find(name);
    if (found != identities_.end())
        return found->second;

    const QString base = dir_.filePath(name);
    TestIdentity made{applicationUri, base + QStringLiteral("_cert.der"), base + QStringLiteral("_cert.pem"),
                      base + QStringLiteral("_key.der"), base + QStringLiteral("_key.pem")};
    const QString request = base + QStringLiteral(".csr");
    const QString extensions = base + QStringLiteral(".ext");
    QFile extensionFile(extensions);
    // x509 -req reads extensions only from a file. Unlike the self-signed set, this set leaves out
    // keyCertSign.
    const bool written = extensionFile.open(QIODevice::WriteOnly) &&
                         extensionFile.write(("subjectAltName=URI:" + applicationUri +
                                              ",DNS:localhost\n"
                                              "keyUsage=digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment\n"
                                              "extendedKeyUsage=serverAuth,clientAuth\n")
                                                 .toUtf8()) > 0;
    extensionFile.close();
    // An issuer with empty paths makes the signing step fail, so the new identity is empty as
    // well.
    const bool ok = dir_.isValid() && written &&
                    run({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", made.keyPem, "-out", request,
                         "-subj", "/CN=" + name + "/O=ZEL Connect test"}) &&
                    run({"x509", "-req", "-in", request, "-CA", issuer.certificatePem, "-CAkey", issuer.keyPem,
                         "-CAcreateserial", "-CAserial", base + QStringLiteral(".srl"), "-days", "3650", "-sha256",
                         "-extfile", extensions, "-out", made.certificatePem}) &&
                    run({"x509", "-in", made.certificatePem, "-outform", "DER", "-out", made.certificateDer}) &&
                    run({"rsa", "-in", made.keyPem, "-outform", "DER", "-out", made.keyDer});
    if (!ok)
        made = TestIdentity{applicationUri, {}, {}, {}, {}};
    return identities_.emplace(name, made).first->second;
}
