/*
 * Drives an open62541 client against a server on loopback for tests. The constructor turns
 * UaClientOptions into a client configuration through configure. That call chooses plain or
 * encrypted defaults, presets the endpoint for direct connections, sets the login and adds
 * deprecated policies. If setup fails, no client exists and every later call returns the setup
 * status. connect waits for the port to accept TCP and then opens a session, read and its helpers
 * decode values, and getEndpoints asks a server for its endpoint list over an unsecured channel.
 */
#include "UaTestClient.h"

#include "TestCertificates.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

const QString securityPolicyNoneUri = QStringLiteral("http://opcfoundation.org/UA/SecurityPolicy#None");

namespace {

UA_ByteString ownedBytes(QByteArray bytes)
{
    return toUAString(bytes);
}

void replaceString(UA_String* target, const QString& text)
{
    // Clearing first releases the old contents before the new copy takes their place.
    UA_String_clear(target);
    *target = toUaStringCopy(text);
}

UA_StatusCode setLogin(UA_ClientConfig* config, const UaClientOptions& options)
{
    // Anonymous returns without touching the configuration; the trailing return covers values
    // outside the enum.
    switch (options.login) {
        case UaClientOptions::Login::Anonymous:
            return UA_STATUSCODE_GOOD;
        case UaClientOptions::Login::UserName:
            // The UTF-8 buffers are temporaries that live until this call returns.
            return UA_ClientConfig_setAuthenticationUsername(config, options.userName.toUtf8().constData(),
                                                             options.password.toUtf8().constData());
        case UaClientOptions::Login::Certificate: {
            // A certificate login with no user identity is rejected before any file is read.
            if (!options.user)
                return UA_STATUSCODE_BADINVALIDARGUMENT;
            UaByteString certificate(ownedBytes(options.user->certificateDerBytes()));
            UaByteString key(ownedBytes(options.user->keyDerBytes()));
            return UA_ClientConfig_setAuthenticationCert(config, *certificate, *key);
        }
    }
    return UA_STATUSCODE_BADINVALIDARGUMENT;
}

UA_StatusCode appendPolicy(UA_SecurityPolicy** policies, size_t* size, const UA_ByteString& certificate,
                           const UA_ByteString& key, const UA_Logger* logger,
                           UA_StatusCode (*make)(UA_SecurityPolicy*, const UA_ByteString, const UA_ByteString,
                                                 const UA_Logger*))
{
    // Grows the array by one slot, for example from 2 to 3 entries, and make fills grown[2]. The
    // size becomes 3 only when make succeeds, so on failure the slot stays allocated but is not
    // counted.
    auto* grown = static_cast<UA_SecurityPolicy*>(UA_realloc(*policies, sizeof(UA_SecurityPolicy) * (*size + 1)));
    if (!grown)
        return UA_STATUSCODE_BADOUTOFMEMORY;
    *policies = grown;
    const UA_StatusCode status = make(&grown[*size], certificate, key, logger);
    if (status == UA_STATUSCODE_GOOD)
        ++*size;
    return status;
}

// The stack's client leaves out the deprecated policies; servers may still
// offer them. They go to the channel policies and, unless the user signs with
// a certificate of its own (the stack sets up that list), to the user-token ones.
UA_StatusCode addDeprecatedPolicies(UA_ClientConfig* config, const UaClientOptions& options)
{
    UaByteString certificate(ownedBytes(options.application->certificateDerBytes()));
    UaByteString key(ownedBytes(options.application->keyDerBytes()));
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    // Status codes are OR-ed together, so the result is nonzero as soon as any append fails, yet
    // the remaining appends are still tried.
    for (auto make : {UA_SecurityPolicy_Basic128Rsa15, UA_SecurityPolicy_Basic256}) {
        status |= appendPolicy(&config->securityPolicies, &config->securityPoliciesSize, *certificate, *key,
                               config->logging, make);
        if (options.login != UaClientOptions::Login::Certificate)
            status |= appendPolicy(&config->authSecurityPolicies, &config->authSecurityPoliciesSize, *certificate, *key,
                                   config->logging, make);
    }
    return status;
}

UA_StatusCode configureEncryption(UA_ClientConfig* config, const UaClientOptions& options)
{
    UaByteString certificate(ownedBytes(options.application->certificateDerBytes()));
    UaByteString key(ownedBytes(options.application->keyDerBytes()));
    UaByteString trusted(options.trustedServer ? ownedBytes(options.trustedServer->certificateDerBytes())
                                               : UA_BYTESTRING_NULL);
    // The server certificate is trusted only when one was given and its file read to a nonzero
    // length; no revocation list is passed.
    const UA_StatusCode status = UA_ClientConfig_setDefaultEncryption(
        config, *certificate, *key, trusted->length ? trusted.get() : nullptr, trusted->length ? 1 : 0, nullptr, 0);
    // Set after the encryption defaults, so the client description carries the same URI that the
    // identity's certificate holds in its subjectAltName.
    replaceString(&config->clientDescription.applicationUri, options.application->applicationUri);
    return status;
}

UA_UserTokenType tokenType(UaClientOptions::Login login)
{
    switch (login) {
        case UaClientOptions::Login::UserName:
            return UA_USERTOKENTYPE_USERNAME;
        case UaClientOptions::Login::Certificate:
            return UA_USERTOKENTYPE_CERTIFICATE;
        case UaClientOptions::Login::Anonymous:
            break;
    }
    // Anonymous, and any value outside the enum, map to the anonymous token type.
    return UA_USERTOKENTYPE_ANONYMOUS;
}

// The endpoint URL follows in connect().
UA_StatusCode presetEndpoint(UA_ClientConfig* config, const UaClientOptions& options)
{
    config->endpoint.securityMode = options.mode;
    replaceString(&config->endpoint.securityPolicyUri, options.policyUri);
    config->userTokenPolicy.tokenType = tokenType(options.login);
    replaceString(&config->userTokenPolicy.policyId, options.tokenPolicyId);
    // The user token is secured with the same policy as the channel.
    replaceString(&config->userTokenPolicy.securityPolicyUri, options.policyUri);
    // The client only presents tokens that its endpoint lists.
    return UA_Array_appendCopy(reinterpret_cast<void**>(&config->endpoint.userIdentityTokens),
                               &config->endpoint.userIdentityTokensSize, &config->userTokenPolicy,
                               &UA_TYPES[UA_TYPES_USERTOKENPOLICY]);
}

UA_StatusCode configure(UA_ClientConfig* config, const UaClientOptions& options)
{
    // Only warnings and worse reach standard output.
    config->logging = UA_Log_Stdout_new(UA_LOGLEVEL_WARNING);
    UA_StatusCode status =
        options.application ? configureEncryption(config, options) : UA_ClientConfig_setDefault(config);
    if (status != UA_STATUSCODE_GOOD)
        return status;
    config->securityMode = options.mode;
    replaceString(&config->securityPolicyUri, options.policyUri);
    if (options.direct)
        status = presetEndpoint(config, options);
    if (status == UA_STATUSCODE_GOOD)
        status = setLogin(config, options);
    // Runs last, so for a certificate login the user-token policies that setLogin had the stack
    // set up are already in place.
    if (status == UA_STATUSCODE_GOOD && options.application)
        status = addDeprecatedPolicies(config, options);
    return status;
}

}  // namespace

QString endpointUrl(unsigned short port)
{
    return QStringLiteral("opc.tcp://localhost:%1").arg(port);
}

bool waitForListening(unsigned short port)
{
    // At most 1000 attempts with a 10 ms pause between them, so a port that never opens gives up
    // after roughly ten seconds plus the time spent connecting.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // Each attempt uses a fresh socket that is closed at once; only whether connect succeeded
        // matters.
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        ::close(fd);
        if (connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

UaTestClient::UaTestClient(const UaClientOptions& options) : direct_(options.direct)
{
    UA_ClientConfig config;
    // Zeroing lets UA_ClientConfig_clear run on a configuration that configure left half set up.
    std::memset(&config, 0, sizeof(config));
    setupStatus_ = configure(&config, options);
    // On failure client_ stays null, and setupStatus_ is what connect and the read methods report.
    if (setupStatus_ != UA_STATUSCODE_GOOD) {
        UA_ClientConfig_clear(&config);
        return;
    }
    client_ = UA_Client_newWithConfig(&config);
    if (!client_) {
        UA_ClientConfig_clear(&config);
        setupStatus_ = UA_STATUSCODE_BADOUTOFMEMORY;
    }
}

UaTestClient::~UaTestClient()
{
    if (!client_)
        return;
    UA_Client_disconnect(client_);
    UA_Client_delete(client_);
}

UA_StatusCode UaTestClient::connect(unsigned short port)
{
    if (!client_)
        return setupStatus_;
    // A port that never opens yields BADCOMMUNICATIONERROR, and no session is attempted.
    if (!waitForListening(port))
        return UA_STATUSCODE_BADCOMMUNICATIONERROR;
    if (direct_)
        replaceString(&UA_Client_getConfig(client_)->endpoint.endpointUrl, endpointUrl(port));
    return UA_Client_connect(client_, endpointUrl(port).toUtf8().constData());
}

UA_StatusCode UaTestClient::read(const UA_NodeId& node, UA_Variant* value)
{
    if (!client_)
        return setupStatus_;
    return UA_Client_readValueAttribute(client_, node, value);
}

UA_StatusCode UaTestClient::readText(const UA_NodeId& node, QString* text)
{
    UaVariant value;
    const UA_StatusCode status = read(node, value.get());
    if (status != UA_STATUSCODE_GOOD)
        return status;
    // For LocalizedText only the text is kept and the locale is dropped; any other type leaves
    // text unchanged.
    if (UA_Variant_hasScalarType(value.get(), &UA_TYPES[UA_TYPES_STRING]))
        *text = toQString(*static_cast<const UA_String*>(value->data));
    else if (UA_Variant_hasScalarType(value.get(), &UA_TYPES[UA_TYPES_LOCALIZEDTEXT]))
        *text = toQString(static_cast<const UA_LocalizedText*>(value->data)->text);
    else
        return UA_STATUSCODE_BADTYPEMISMATCH;
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode UaTestClient::readServerState(UA_ServerState* state)
{
    UaVariant value;
    const UA_StatusCode status = read(UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERSTATUS_STATE), value.get());
    if (status != UA_STATUSCODE_GOOD)
        return status;
    // ServerState arrives as an Int32-sized enumeration, so the check is on size rather than on
    // the exact type; per the OPC UA standard, 0 means running.
    if (!UA_Variant_isScalar(value.get()) || value->type->memSize != sizeof(UA_Int32))
        return UA_STATUSCODE_BADTYPEMISMATCH;
    *state = static_cast<UA_ServerState>(*static_cast<const UA_Int32*>(value->data));
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode getEndpoints(unsigned short port, std::vector<EndpointSummary>* endpoints)
{
    // A bare unsecured channel to a preset endpoint and the raw service: the
    // stack's helpers would first insist on an endpoint this client could use.
    UaTestClient client;
    // Default options give an anonymous client with plain defaults and no security, which is all a
    // GetEndpoints call needs.
    if (!client.get())
        return UA_STATUSCODE_BADOUTOFMEMORY;
    if (!waitForListening(port))
        return UA_STATUSCODE_BADCOMMUNICATIONERROR;
    const QByteArray url = endpointUrl(port).toUtf8();
    UA_EndpointDescription& unsecured = UA_Client_getConfig(client.get())->endpoint;
    unsecured.securityMode = UA_MESSAGESECURITYMODE_NONE;
    replaceString(&unsecured.securityPolicyUri, securityPolicyNoneUri);
    replaceString(&unsecured.endpointUrl, QString::fromUtf8(url));
    // Only the secure channel is opened; GetEndpoints needs no session.
    UA_StatusCode status = UA_Client_connectSecureChannel(client.get(), url.constData());
    if (status != UA_STATUSCODE_GOOD)
        return status;
    UA_GetEndpointsRequest request;
    UA_GetEndpointsRequest_init(&request);
    // The request only borrows url's bytes, so it is not cleared afterwards.
    request.endpointUrl = UA_STRING(const_cast<char*>(url.constData()));
    UA_GetEndpointsResponse response;
    __UA_Client_Service(client.get(), &request, &UA_TYPES[UA_TYPES_GETENDPOINTSREQUEST], &response,
                        &UA_TYPES[UA_TYPES_GETENDPOINTSRESPONSE]);
    status = response.responseHeader.serviceResult;
    const size_t count = response.endpointsSize;
    const UA_EndpointDescription* found = response.endpoints;
    // On failure the caller's vector is left as it was.
    if (status != UA_STATUSCODE_GOOD) {
        UA_GetEndpointsResponse_clear(&response);
        return status;
    }
    endpoints->clear();
    for (size_t i = 0; i < count; ++i) {
        const UA_EndpointDescription& description = found[i];
        EndpointSummary summary;
        summary.policyUri = toQString(description.securityPolicyUri);
        summary.mode = description.securityMode;
        summary.securityLevel = description.securityLevel;
        summary.endpointUrl = toQString(description.endpointUrl);
        summary.serverCertificate = toQByteArray(description.serverCertificate);
        summary.applicationUri = toQString(description.server.applicationUri);
        summary.productUri = toQString(description.server.productUri);
        summary.applicationName = toQString(description.server.applicationName.text);
        summary.applicationType = description.server.applicationType;
        // The three token vectors are parallel: index t describes the same user token in each of
        // them.
        for (size_t t = 0; t < description.userIdentityTokensSize; ++t) {
            summary.tokenTypes.push_back(description.userIdentityTokens[t].tokenType);
            summary.tokenPolicyIds.push_back(toQString(description.userIdentityTokens[t].policyId));
            summary.tokenPolicyUris.push_back(toQString(description.userIdentityTokens[t].securityPolicyUri));
        }
        endpoints->push_back(summary);
    }
    // The client's destructor closes the channel when this function returns.
    UA_GetEndpointsResponse_clear(&response);
    return UA_STATUSCODE_GOOD;
}
