// A real open62541 client for tests, owned RAII-style: connects over loopback
// with a chosen security policy, mode and user identity, reads nodes, and asks
// a server for its endpoints.
#pragma once

#if defined(__GNUC__)
#pragma GCC system_header
#endif

#include "server/UaStack.h"

#include <open62541/client.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#include <open62541/plugin/securitypolicy_default.h>

#include <QByteArray>
#include <QString>

#include <vector>

struct TestIdentity;

extern const QString securityPolicyNoneUri;

struct UaClientOptions {
    enum class Login { Anonymous, UserName, Certificate };

    UA_MessageSecurityMode mode = UA_MESSAGESECURITYMODE_NONE;
    QString policyUri = securityPolicyNoneUri;
    const TestIdentity* application = nullptr;    // the client's own certificate; needed for encryption
    const TestIdentity* trustedServer = nullptr;  // the server certificate the client accepts
    Login login = Login::Anonymous;
    QString userName;
    QString password;
    const TestIdentity* user = nullptr;  // for Login::Certificate
    // Connect straight to this policy and mode (unencrypted ones only) and
    // present the user token under tokenPolicyId, without asking the server
    // what it offers.
    bool direct = false;
    QString tokenPolicyId;
};

class UaTestClient {
public:
    explicit UaTestClient(const UaClientOptions& options = {});
    ~UaTestClient();
    UaTestClient(const UaTestClient&) = delete;
    UaTestClient& operator=(const UaTestClient&) = delete;

    // Waits until the server accepts TCP connections, then opens a session.
    UA_StatusCode connect(unsigned short port);
    UA_StatusCode read(const UA_NodeId& node, UA_Variant* value);  // the caller clears value
    UA_StatusCode readText(const UA_NodeId& node, QString* text);  // String or LocalizedText
    UA_StatusCode readServerState(UA_ServerState* state);
    UA_Client* get() { return client_; }

private:
    UA_Client* client_ = nullptr;
    UA_StatusCode setupStatus_ = UA_STATUSCODE_GOOD;
    bool direct_ = false;
};

struct EndpointSummary {
    QString policyUri;
    UA_MessageSecurityMode mode = UA_MESSAGESECURITYMODE_INVALID;
    UA_Byte securityLevel = 0;
    QString endpointUrl;
    QByteArray serverCertificate;
    QString applicationUri;
    QString productUri;
    QString applicationName;
    UA_ApplicationType applicationType = UA_APPLICATIONTYPE_SERVER;
    std::vector<UA_UserTokenType> tokenTypes;
    std::vector<QString> tokenPolicyIds;
    std::vector<QString> tokenPolicyUris;  // the security policy each user token travels under
};

// GetEndpoints over an unsecured channel.
UA_StatusCode getEndpoints(unsigned short port, std::vector<EndpointSummary>* endpoints);

// Blocks until something accepts TCP connections on the port (bounded).
bool waitForListening(unsigned short port);

QString endpointUrl(unsigned short port);
