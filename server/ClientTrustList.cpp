/*
 * Replaces the server's secure-channel certificate check with one against a device's trust list:
 * client certificates trusted byte for byte and issuers that may have signed them.
 * installClientTrustList builds a TrustContext on the heap, clears the previous verification and
 * hands ownership to the clearTrustList hook. verifyClientCertificate accepts every client while
 * the list is empty; otherwise the leaf must match a trusted certificate exactly or chain to an
 * issuer through OpenSSL, and a refused certificate is logged with its subject, URI and
 * thumbprint. The PEM-to-DER and summary helpers are used outside these hooks as well.
 */
#include "server/ClientTrustList.h"

#include <QCryptographicHash>

#include <openssl/bio.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <vector>

namespace {

// Deleters for unique_ptr so that OpenSSL objects are freed on every return path.
struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Holder = std::unique_ptr<X509, X509Deleter>;
struct StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StoreHolder = std::unique_ptr<X509_STORE, StoreDeleter>;
struct StackDeleter {
    // Frees each certificate in the stack, then the stack itself.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using StackHolder = std::unique_ptr<STACK_OF(X509), StackDeleter>;
struct StoreContextDeleter {
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};

// Null when the bytes do not begin with a DER certificate; only the first certificate is read.
X509Holder parseDer(const QByteArray& der)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Holder(d2i_X509(nullptr, &cursor, der.size()));
}

struct TrustContext {
    std::vector<QByteArray> trusted;  // DER
    StoreHolder issuers;              // null without trusted issuers
    PluginInterface* host;
    QString deviceName;

    // With no trusted leaf and no usable issuer, verification accepts every client.
    bool empty() const { return trusted.empty() && !issuers; }
};

// An uploaded issuer may be an intermediate CA: it is a trust anchor of its own.
StoreHolder issuerStore(const QList<QByteArray>& issuers, int* count)
{
    StoreHolder store(X509_STORE_new());
    if (!store)
        return store;
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    for (const QByteArray& der : issuers) {
        const X509Holder issuer = parseDer(der);
        if (issuer && X509_STORE_add_cert(store.get(), issuer.get()) == 1)
            ++*count;
    }
    return *count > 0 ? std::move(store) : StoreHolder();
}

// The certificates after the leaf, as the client sent them, help build the chain.
StackHolder sentIssuers(const UA_ByteString& bytes, size_t leafLength)
{
    // d2i_X509 moves the cursor past each certificate it reads. Parsing stops at the first bytes
    // that do not decode, and the certificates read so far are kept; a certificate that cannot be
    // pushed is freed.
    StackHolder chain(sk_X509_new_null());
    const unsigned char* cursor = bytes.data + leafLength;
    const unsigned char* end = bytes.data + bytes.length;
    while (chain && cursor < end) {
        X509* next = d2i_X509(nullptr, &cursor, static_cast<long>(end - cursor));
        if (!next || sk_X509_push(chain.get(), next) == 0) {
            X509_free(next);
            break;
        }
    }
    return chain;
}

bool signedByTrustedIssuer(const TrustContext& context, X509* leaf, const UA_ByteString& bytes, size_t leafLength)
{
    if (!context.issuers)
        return false;
    // The certificates the client sent serve only as untrusted intermediates; the anchors come
    // from the issuer store alone.
    const StackHolder chain = sentIssuers(bytes, leafLength);
    std::unique_ptr<X509_STORE_CTX, StoreContextDeleter> verification(X509_STORE_CTX_new());
    if (!verification || X509_STORE_CTX_init(verification.get(), context.issuers.get(), leaf, chain.get()) != 1)
        return false;
    // X509_verify_cert also applies OpenSSL's default checks, such as the validity period.
    return X509_verify_cert(verification.get()) == 1;
}

// A client may send its certificate followed by its issuers; the first one
// is its own. The parsed leaf, and its length in *leafLength.
X509Holder parseLeaf(const UA_ByteString& bytes, size_t* leafLength)
{
    // Example: 1200 bytes of leaf followed by 900 bytes of issuers gives a leafLength of 1200;
    // when the leaf does not parse, the whole length is used.
    const unsigned char* cursor = bytes.data;
    X509Holder leaf(d2i_X509(nullptr, &cursor, static_cast<long>(bytes.length)));
    *leafLength = leaf ? static_cast<size_t>(cursor - bytes.data) : bytes.length;
    return leaf;
}

bool isTrusted(const TrustContext& context, const UA_ByteString& leaf)
{
    // The leaf alone is compared, so the issuers a client sends after it do not affect an exact
    // match.
    for (const QByteArray& der : context.trusted) {
        if (static_cast<size_t>(der.size()) == leaf.length && memcmp(der.constData(), leaf.data, leaf.length) == 0)
            return true;
    }
    return false;
}

// Returns the subject in RFC 2253 form; the result is empty when printing fails.
QString subjectOf(X509* certificate)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    if (!out || X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253) < 0)
        return QString();
    char* text = nullptr;
    const long length = BIO_get_mem_data(out.get(), &text);
    return QString::fromUtf8(text, static_cast<int>(length));
}

// Returns the first URI entry of subjectAltName, or an empty string when there is none.
QString applicationUriOf(X509* certificate)
{
    std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)> names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)),
        GENERAL_NAMES_free);
    if (!names)
        return QString();
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        if (name->type != GEN_URI)
            continue;
        const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
        return QString::fromUtf8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)), ASN1_STRING_length(uri));
    }
    return QString();
}

UA_StatusCode verifyClientCertificate(const UA_CertificateVerification* verification, const UA_ByteString* certificate)
{
    const auto* context = static_cast<const TrustContext*>(verification->context);
    if (!context || !certificate)
        return UA_STATUSCODE_BADINTERNALERROR;
    // An empty list accepts every client.
    if (context->empty())
        return UA_STATUSCODE_GOOD;
    size_t leafLength = 0;
    const X509Holder leaf = parseLeaf(*certificate, &leafLength);
    // This view covers only the leaf, so both the exact match and the logged summary leave out the
    // certificates the client sent after it.
    const UA_ByteString leafBytes = {leafLength, certificate->data};
    if (leaf &&
        (isTrusted(*context, leafBytes) || signedByTrustedIssuer(*context, leaf.get(), *certificate, leafLength)))
        return UA_STATUSCODE_GOOD;
    // For a leaf that does not parse, the summary still carries the thumbprint of all the bytes,
    // with an empty subject and URI.
    const CertificateSummary summary =
        summarizeCertificate(QByteArray(reinterpret_cast<const char*>(leafBytes.data), static_cast<int>(leafLength)));
    context->host->logWarning(
        QStringLiteral("OPC-UA server %1 refused client certificate: subject \"%2\", application URI \"%3\", "
                       "SHA-1 thumbprint %4 is not a trusted client certificate")
            .arg(context->deviceName, summary.subject, summary.applicationUri, summary.sha1Thumbprint));
    return UA_STATUSCODE_BADCERTIFICATEUNTRUSTED;
}

// Whether the server's own certificate names the server's application URI
// is not a question of client trust; every certificate passes as before.
UA_StatusCode acceptApplicationUri(const UA_CertificateVerification*, const UA_ByteString*, const UA_String*)
{
    return UA_STATUSCODE_GOOD;
}

// The stack calls this when the verification is cleared or replaced; it frees the context that
// installClientTrustList handed over.
void clearTrustList(UA_CertificateVerification* verification)
{
    delete static_cast<TrustContext*>(verification->context);
    verification->context = nullptr;
}

}  // namespace

// Bytes without a BEGIN marker are returned unchanged and taken to be DER; a BEGIN marker without
// an END gives an empty array. Only the first PEM block is decoded, after its whitespace is
// removed.
QByteArray certificateDerOfFile(const QByteArray& fileBytes)
{
    static const QByteArray begin = QByteArrayLiteral("-----BEGIN CERTIFICATE-----");
    static const QByteArray end = QByteArrayLiteral("-----END CERTIFICATE-----");
    const int beginAt = fileBytes.indexOf(begin);
    if (beginAt < 0)
        return fileBytes;
    const int bodyAt = beginAt + begin.size();
    const int endAt = fileBytes.indexOf(end, bodyAt);
    if (endAt < 0)
        return {};
    return QByteArray::fromBase64(fileBytes.mid(bodyAt, endAt - bodyAt).simplified().replace(' ', QByteArray()));
}

CertificateSummary summarizeCertificate(const QByteArray& der)
{
    CertificateSummary summary;
    // Upper-case hex bytes joined by colons, computed over the bytes as given even when they are
    // not a certificate.
    summary.sha1Thumbprint =
        QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha1).toHex(':').toUpper());
    const X509Holder certificate = parseDer(der);
    if (certificate) {
        summary.subject = subjectOf(certificate.get());
        summary.applicationUri = applicationUriOf(certificate.get());
    }
    return summary;
}

int installClientTrustList(UA_ServerConfig* config, const ClientTrust& trust, PluginInterface& host,
                           const QString& deviceName)
{
    auto context = std::make_unique<TrustContext>();
    for (const QByteArray& der : trust.clients) {
        // Empty entries are skipped so that they can never match a leaf.
        if (!der.isEmpty())
            context->trusted.push_back(der);
    }
    int issuerCount = 0;
    context->issuers = issuerStore(trust.issuers, &issuerCount);
    context->host = &host;
    context->deviceName = deviceName;
    // Counts only usable entries. Example: 2 clients, one of them empty, and 3 issuers, one of
    // them unreadable, give 1 + 2 = 3.
    const int count = static_cast<int>(context->trusted.size()) + issuerCount;
    UA_CertificateVerification& verification = config->secureChannelPKI;
    // The previous context is freed through its own hook before the new one takes its place.
    if (verification.clear)
        verification.clear(&verification);
    // From here on the verification owns the context, and clearTrustList deletes it.
    verification.context = context.release();
    verification.verifyCertificate = verifyClientCertificate;
    verification.verifyApplicationURI = acceptApplicationUri;
    // These hooks are cleared because the new context gives them nothing to work with.
    verification.getExpirationDate = nullptr;
    verification.getSubjectName = nullptr;
    verification.clear = clearTrustList;
    return count;
}
