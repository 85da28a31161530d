// Which client application certificates a device's server accepts on its
// secure channels: the uploaded files of category 3 ("Trusted client
// certificate") and category 4 ("Trusted issuer certificate", a CA whose
// signed client certificates are trusted) of the device, or of every device
// (device id -1).
//
// A server with at least one such file accepts a channel only from those
// certificates or ones their issuers signed (valid now, chain checked by
// OpenSSL; no revocation lists); every other certificate is refused with
// BadCertificateUntrusted and named in a warning (subject, application URI,
// SHA-1 thumbprint) so that an administrator can trust it in one step. A
// server without any accepts every certificate, as plants without a trust
// list have always worked.
//
// Threads: installed on the host's thread while the server is configured;
// the stack calls the verifier on the server thread. The verifier's state is
// owned by the server configuration and freed with it.
#pragma once

#include "host/PluginInterface.h"
#include "server/UaStack.h"

#include <QByteArray>
#include <QList>
#include <QString>

constexpr int trustedClientCertificateCategory = 3;
constexpr int trustedIssuerCertificateCategory = 4;

struct ClientTrust {
    QList<QByteArray> clients;  // DER
    QList<QByteArray> issuers;  // DER
};

// The DER certificate of a certificate file's bytes, DER or PEM; empty
// when the PEM armour is broken.
QByteArray certificateDerOfFile(const QByteArray& fileBytes);

// What the refusal warning shows of a certificate (its leaf, for a chain).
struct CertificateSummary {
    QString subject;
    QString applicationUri;
    QString sha1Thumbprint;  // AB:CD:... as `openssl x509 -fingerprint -sha1` shows it
};
CertificateSummary summarizeCertificate(const QByteArray& der);

// Replaces the configuration's secure-channel certificate verification.
// Returns the number of trusted certificates, clients and issuers.
int installClientTrustList(UA_ServerConfig* config, const ClientTrust& trust, PluginInterface& host,
                           const QString& deviceName);
