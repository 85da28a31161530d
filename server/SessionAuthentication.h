// Session hooks of the stack's access control: who may open a session.
//
// loginCallback and activateSessionCallback run on the server thread of their
// worker during session activation; they take no lock (the worker's
// pluginInterface and deviceId do not change after construction, and its
// ClientGuard lives on the server thread). They log nothing themselves: the
// client sees the status code.
#pragma once

#include "server/UaStack.h"

// The host's verdict on a user name and password. loginContext is the host's
// PluginInterface; the stack's login list is not consulted.
// Good or BadUserAccessDenied.
UA_StatusCode loginCallback(const UA_String* userName, const UA_ByteString* password, size_t loginCount,
                            const UA_UsernamePasswordLogin* logins, void** sessionContext, void* loginContext);

// Replaces the access control's session activation. accessControl->context is
// the OPC_UAWorker. Anonymous tokens pass (the stack has already matched them
// against the offered policies), user names go to the host, user certificates
// must equal a user-certificate file uploaded for this device or for every
// device. User-name logins pass the worker's ClientGuard first: refused at
// once (BadUserAccessDenied) while the peer is held back after failed logins.
// A session that passes counts for its peer, up to the guard's share
// (BadTooManySessions beyond). The session context is left untouched.
UA_StatusCode activateSessionCallback(UA_Server* server, UA_AccessControl* accessControl,
                                      const UA_EndpointDescription* endpoint, const UA_ByteString* channelCertificate,
                                      const UA_NodeId* sessionId, const UA_ExtensionObject* userIdentityToken,
                                      void** sessionContext);

// Replaces the access control's closeSession: the worker's ClientGuard forgets the session.
void closeSessionCallback(UA_Server* server, UA_AccessControl* accessControl, const UA_NodeId* sessionId,
                          void* sessionContext);

// Keeps only the Anonymous and UserName token policies, for servers whose user
// tokens travel unencrypted; *removed counts the others. On failure the
// policies stay as they were.
UA_StatusCode removeUnsupportedNoneSecurityUserTokenPolicies(UA_AccessControl* accessControl, size_t* removed);
