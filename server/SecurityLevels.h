// The securityLevel each endpoint announces, so that a client choosing "the
// most secure endpoint" has something to go on: 0 without security; Sign 1
// to 5 and SignAndEncrypt 6 to 10, each growing with the policy's strength
// (Basic128Rsa15, Basic256, Basic256Sha256, Aes128_Sha256_RsaOaep,
// Aes256_Sha256_RsaPss).
#pragma once

#include "server/UaStack.h"

UA_Byte endpointSecurityLevel(const UA_String& policyUri, UA_MessageSecurityMode mode);

// Sets the level of every endpoint of the configuration.
void rankEndpointSecurityLevels(UA_ServerConfig* config);
