// Certificates and keys made at test time with the openssl command line, in a
// temporary directory that lives as long as the object. Nothing secret is
// kept in the repository.
//
// Each identity is a self-signed RSA 2048 certificate for an application URI
// (subjectAltName URI and DNS localhost), usable by servers and clients, with
// the certificate and key as DER and as PEM.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>

struct TestIdentity {
    QString applicationUri;
    QString certificateDer;  // file paths
    QString certificatePem;
    QString keyDer;
    QString keyPem;

    QByteArray certificateDerBytes() const;
    QByteArray keyDerBytes() const;
};

class TestCertificates {
public:
    TestCertificates();

    // Makes (once per name) the identity for applicationUri; an identity with
    // empty paths when openssl fails, and error() says why.
    const TestIdentity& identity(const QString& name, const QString& applicationUri);
    // The same, but signed by issuer (an identity made before) instead of self-signed.
    const TestIdentity& issuedIdentity(const QString& name, const QString& applicationUri, const TestIdentity& issuer);
    QString directory() const { return dir_.path(); }
    QString error() const { return error_; }

    // One set per test process: key generation is slow.
    static TestCertificates& shared();

private:
    bool run(const QStringList& arguments);

    QTemporaryDir dir_;
    QString error_;
    std::map<QString, TestIdentity> identities_;
};

QByteArray readWholeFile(const QString& path);
