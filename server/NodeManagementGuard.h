// The address space is the configuration's alone: no session, anonymous or
// logged in, may add or delete nodes or references.
#pragma once

#include "server/UaStack.h"

#include <cstdarg>

// Makes the access control refuse AddNodes, AddReferences, DeleteNodes and
// DeleteReferences for every session (BadUserAccessDenied per operation). The
// server's own node creation is not affected.
void refuseNodeManagement(UA_AccessControl& accessControl);

// The stack's default access control announces, whenever it is installed,
// that users have all permissions. On our servers they never have: the
// session hooks and refuseNodeManagement narrow it before a client connects.
// While a mute lives, the logger holds back that one announcement and passes
// every other message on.
class PermissiveNoticeMute {
public:
    explicit PermissiveNoticeMute(UA_Logger* logger);
    ~PermissiveNoticeMute();
    PermissiveNoticeMute(const PermissiveNoticeMute&) = delete;
    PermissiveNoticeMute& operator=(const PermissiveNoticeMute&) = delete;

private:
    using LogFunction = void (*)(void*, UA_LogLevel, UA_LogCategory, const char*, va_list);
    static void log(void* context, UA_LogLevel level, UA_LogCategory category, const char* msg, va_list args);

    UA_Logger* logger_;
    LogFunction log_ = nullptr;
    void* context_ = nullptr;
};

// UA_AccessControl_defaultWithLoginCallback without its permissive-access
// announcement, narrowed by refuseNodeManagement when it succeeds.
UA_StatusCode installRestrictedAccessControl(UA_ServerConfig* config, bool allowAnonymous,
                                             const UA_ByteString* userTokenPolicyUri, size_t loginCount,
                                             const UA_UsernamePasswordLogin* logins,
                                             UA_UsernamePasswordLoginCallback loginCallback, void* loginContext);
