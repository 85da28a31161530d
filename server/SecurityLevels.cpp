/*
 * Turns an endpoint's security policy URI and message mode into the securityLevel byte it
 * announces, and writes that byte into each endpoint of a server configuration. The policy's rank
 * in the weakest-first table gives 1 to 5. Sign keeps that rank, SignAndEncrypt adds the table
 * size to it, and an unlisted policy or any other mode gives 0.
 */
#include "server/SecurityLevels.h"

namespace {

// Weakest first.
const char* const policiesByStrength[] = {
    "http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15",
    "http://opcfoundation.org/UA/SecurityPolicy#Basic256",
    "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256",
    "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep",
    "http://opcfoundation.org/UA/SecurityPolicy#Aes256_Sha256_RsaPss",
};
// This is five for the table above. It is also the offset between Sign and SignAndEncrypt levels,
// so adding a policy to the table shifts every SignAndEncrypt level.
constexpr UA_Byte policyCount = sizeof(policiesByStrength) / sizeof(policiesByStrength[0]);

// 1 for the weakest encrypted policy; 0 for None and unknown ones.
UA_Byte policyStrength(const UA_String& policyUri)
{
    for (UA_Byte i = 0; i < policyCount; ++i) {
        // Wraps the literal without copying it; the cast only fits the macro's parameter type.
        const UA_String uri = UA_STRING(const_cast<char*>(policiesByStrength[i]));
        if (UA_String_equal(&uri, &policyUri))
            return static_cast<UA_Byte>(i + 1);
    }
    return 0;
}

}  // namespace

UA_Byte endpointSecurityLevel(const UA_String& policyUri, UA_MessageSecurityMode mode)
{
    const UA_Byte strength = policyStrength(policyUri);
    if (strength == 0)
        return 0;
    switch (mode) {
        case UA_MESSAGESECURITYMODE_SIGN:
            return strength;
        case UA_MESSAGESECURITYMODE_SIGNANDENCRYPT:
            // Example: Basic256Sha256 is third in the table, so SignAndEncrypt gives 5 + 3 = 8,
            // and Sign gives 3.
            return static_cast<UA_Byte>(policyCount + strength);
        default:
            return 0;
    }
}

void rankEndpointSecurityLevels(UA_ServerConfig* config)
{
    for (size_t i = 0; i < config->endpointsSize; ++i) {
        UA_EndpointDescription& endpoint = config->endpoints[i];
        endpoint.securityLevel = endpointSecurityLevel(endpoint.securityPolicyUri, endpoint.securityMode);
    }
}
