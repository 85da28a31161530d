/*
 * Decides who may open a session. The host program judges user names and passwords, uploaded
 * user-certificate files judge X509 tokens, and anonymous tokens pass. The worker's ClientGuard
 * holds back peers after failed logins and caps sessions per peer. activateSessionCallback unwraps
 * the decoded identity token, and checkToken dispatches on its type; only a passing token reaches
 * admitActivation. closeSessionCallback lets the guard forget the session, and a separate helper
 * trims an access control's token policies to Anonymous and UserName.
 */
#include "server/SessionAuthentication.h"

#include "plugin/PluginIdentity.h"
#include "server/ClientTrustList.h"
#include "server/OPC_UAWorker.h"
#include "server/UaConversions.h"

#include <cstring>

namespace {

// This is the value of a file's "category" setting that isUserCertificateFor accepts. A file whose
// deviceId is everyDevice applies to all devices.
constexpr int userCertificateCategory = 2;
constexpr int everyDevice = -1;

UA_StatusCode checkLogin(PluginInterface& host, const UA_String& userName, const UA_ByteString& password)
{
    const bool valid = host.isUserLoginValid(toQString(userName), toQString(password));
    return valid ? UA_STATUSCODE_GOOD : UA_STATUSCODE_BADUSERACCESSDENIED;
}

bool isUserCertificateFor(const FileInstancePlugin& file, int deviceId)
{
    // A missing or non-numeric category reads as 0 through toInt, so such a file never counts as a
    // user certificate.
    if (file.settings.value(QStringLiteral("category")).toInt() != userCertificateCategory)
        return false;
    return file.deviceId == everyDevice || file.deviceId == deviceId;
}

bool equalBytes(const QByteArray& bytes, const UA_ByteString& data)
{
    // Lengths are compared first, so memcmp never reads past either buffer. Two empty values match
    // without touching data, which may be null.
    if (static_cast<size_t>(bytes.size()) != data.length)
        return false;
    return data.length == 0 || std::memcmp(bytes.constData(), data.data, data.length) == 0;
}

UA_StatusCode checkUserCertificate(OPC_UAWorker& worker, const UA_X509IdentityToken& token)
{
    const QList<FileInstancePlugin> files = worker.pluginInterface.getPluginFiles(pluginName, true, false);
    for (const FileInstancePlugin& file : files) {
        if (!isUserCertificateFor(file, worker.deviceId))
            continue;
        // An unreadable or empty file is skipped rather than rejecting the token, so a later
        // matching file can still accept it.
        const QByteArray fileBytes = worker.loadFile(file.fileName);
        if (fileBytes.isEmpty())
            continue;
        // The file's bytes are reduced by certificateDerOfFile before comparison, and the token
        // must equal that result byte for byte.
        if (equalBytes(certificateDerOfFile(fileBytes), token.certificateData))
            return UA_STATUSCODE_GOOD;
    }
    return UA_STATUSCODE_BADIDENTITYTOKENREJECTED;
}

// The host is not asked while the peer is held back after failed logins.
UA_StatusCode checkThrottledLogin(OPC_UAWorker& worker, const UA_UserNameIdentityToken& token)
{
    ClientGuard& guard = worker.clientGuard;
    // A refused admission returns before the host is asked and before loginDecided, so a held-back
    // peer's attempts are neither checked nor counted again.
    if (guard.admitLogin() != UA_STATUSCODE_GOOD)
        return UA_STATUSCODE_BADUSERACCESSDENIED;
    const UA_StatusCode status = checkLogin(worker.pluginInterface, token.userName, token.password);
    // Reports the verdict so that the guard can count this peer's failures or successes.
    guard.loginDecided(status == UA_STATUSCODE_GOOD);
    return status;
}

UA_StatusCode checkToken(OPC_UAWorker& worker, const UA_ExtensionObject& identityToken)
{
    const UA_DataType* type = identityToken.content.decoded.type;
    const void* token = identityToken.content.decoded.data;
    // Types are matched by descriptor address against UA_TYPES entries. Any other token type,
    // issued tokens included, falls through to BadIdentityTokenInvalid.
    if (type == &UA_TYPES[UA_TYPES_ANONYMOUSIDENTITYTOKEN])
        return UA_STATUSCODE_GOOD;
    if (type == &UA_TYPES[UA_TYPES_USERNAMEIDENTITYTOKEN])
        return checkThrottledLogin(worker, *static_cast<const UA_UserNameIdentityToken*>(token));
    if (type == &UA_TYPES[UA_TYPES_X509IDENTITYTOKEN])
        return checkUserCertificate(worker, *static_cast<const UA_X509IdentityToken*>(token));
    return UA_STATUSCODE_BADIDENTITYTOKENINVALID;
}

}  // namespace

UA_StatusCode loginCallback(const UA_String* userName, const UA_ByteString* password, size_t,
                            const UA_UsernamePasswordLogin*, void**, void* loginContext)
{
    auto* host = static_cast<PluginInterface*>(loginContext);
    if (!host || !userName || !password)
        return UA_STATUSCODE_BADUSERACCESSDENIED;
    return checkLogin(*host, *userName, *password);
}

UA_StatusCode activateSessionCallback(UA_Server*, UA_AccessControl* accessControl, const UA_EndpointDescription*,
                                      const UA_ByteString*, const UA_NodeId* sessionId,
                                      const UA_ExtensionObject* userIdentityToken, void**)
{
    // Encodings below UA_EXTENSIONOBJECT_DECODED still hold undecoded bytes, so content.decoded
    // would not describe a token.
    if (!userIdentityToken || userIdentityToken->encoding < UA_EXTENSIONOBJECT_DECODED ||
        !userIdentityToken->content.decoded.data)
        return UA_STATUSCODE_BADIDENTITYTOKENINVALID;
    auto* worker = accessControl ? static_cast<OPC_UAWorker*>(accessControl->context) : nullptr;
    if (!worker)
        return UA_STATUSCODE_BADINTERNALERROR;
    const UA_StatusCode decided = checkToken(*worker, *userIdentityToken);
    // Without a session id, the token's verdict is returned as it stands and the guard is not
    // asked, so such an activation is not counted.
    if (decided != UA_STATUSCODE_GOOD || !sessionId)
        return decided;
    return worker->clientGuard.admitActivation(*sessionId);
}

void closeSessionCallback(UA_Server*, UA_AccessControl* accessControl, const UA_NodeId* sessionId, void*)
{
    auto* worker = accessControl ? static_cast<OPC_UAWorker*>(accessControl->context) : nullptr;
    if (worker && sessionId)
        worker->clientGuard.sessionClosed(*sessionId);
}

// Counts the kept policies and returns early when none would go. Otherwise it builds a new array
// of deep copies, and only after every copy has succeeded does it free the old array and swap in
// the new one. Example: Anonymous, UserName and Certificate give keptSize 2 and *removed 1.
UA_StatusCode removeUnsupportedNoneSecurityUserTokenPolicies(UA_AccessControl* accessControl, size_t* removed)
{
    if (!accessControl || !removed)
        return UA_STATUSCODE_BADINVALIDARGUMENT;
    const auto kept = [](const UA_UserTokenPolicy& policy) {
        return policy.tokenType == UA_USERTOKENTYPE_ANONYMOUS || policy.tokenType == UA_USERTOKENTYPE_USERNAME;
    };
    const size_t oldSize = accessControl->userTokenPoliciesSize;
    UA_UserTokenPolicy* oldPolicies = accessControl->userTokenPolicies;
    size_t keptSize = 0;
    for (size_t i = 0; i < oldSize; ++i)
        keptSize += kept(oldPolicies[i]) ? 1 : 0;
    *removed = oldSize - keptSize;
    if (*removed == 0)
        return UA_STATUSCODE_GOOD;

    // A null result is treated as failure only when keptSize is nonzero, since an empty array
    // needs no memory.
    auto* newPolicies = static_cast<UA_UserTokenPolicy*>(UA_Array_new(keptSize, &UA_TYPES[UA_TYPES_USERTOKENPOLICY]));
    if (keptSize != 0 && !newPolicies)
        return UA_STATUSCODE_BADOUTOFMEMORY;
    size_t next = 0;
    for (size_t i = 0; i < oldSize; ++i) {
        if (!kept(oldPolicies[i]))
            continue;
        const UA_StatusCode status = UA_UserTokenPolicy_copy(&oldPolicies[i], &newPolicies[next++]);
        if (status != UA_STATUSCODE_GOOD) {
            // Entries not yet copied are still zeroed from UA_Array_new, so clearing all keptSize
            // entries frees only what was copied.
            UA_Array_delete(newPolicies, keptSize, &UA_TYPES[UA_TYPES_USERTOKENPOLICY]);
            return status;
        }
    }
    UA_Array_delete(oldPolicies, oldSize, &UA_TYPES[UA_TYPES_USERTOKENPOLICY]);
    accessControl->userTokenPolicies = newPolicies;
    accessControl->userTokenPoliciesSize = keptSize;
    return UA_STATUSCODE_GOOD;
}
