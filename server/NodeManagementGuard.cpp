/*
 * Shuts node management off for clients and hides one permissive-access log line of the stack's
 * default access control. The four refuse callbacks answer false to every add or delete of nodes
 * and references, and refuseNodeManagement puts them into an access control. PermissiveNoticeMute
 * swaps itself into a logger for its lifetime. It drops one exact message and passes every other
 * message to the saved log function. installRestrictedAccessControl runs the default setup under a
 * mute and narrows the access control only if that setup succeeds.
 */
#include "server/NodeManagementGuard.h"

#include <cstring>

namespace {

const char* const permissiveNotice = "AccessControl: Unconfigured AccessControl. Users have all permissions.";

UA_Boolean refuseAddNode(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*, const UA_AddNodesItem*)
{
    return false;
}

UA_Boolean refuseAddReference(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*, const UA_AddReferencesItem*)
{
    return false;
}

UA_Boolean refuseDeleteNode(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*, const UA_DeleteNodesItem*)
{
    return false;
}

UA_Boolean refuseDeleteReference(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*, const UA_DeleteReferencesItem*)
{
    return false;
}

}  // namespace

void refuseNodeManagement(UA_AccessControl& accessControl)
{
    accessControl.allowAddNode = refuseAddNode;
    accessControl.allowAddReference = refuseAddReference;
    accessControl.allowDeleteNode = refuseDeleteNode;
    accessControl.allowDeleteReference = refuseDeleteReference;
}

// With no logger or no log function nothing is swapped and log_ stays null, so the destructor
// leaves the logger untouched.
PermissiveNoticeMute::PermissiveNoticeMute(UA_Logger* logger) : logger_(logger)
{
    if (!logger_ || !logger_->log)
        return;
    log_ = logger_->log;
    context_ = logger_->context;
    logger_->log = log;
    logger_->context = this;
}

PermissiveNoticeMute::~PermissiveNoticeMute()
{
    if (!log_)
        return;
    logger_->log = log_;
    logger_->context = context_;
}

void PermissiveNoticeMute::log(void* context, UA_LogLevel level, UA_LogCategory category, const char* msg, va_list args)
{
    auto* mute = static_cast<PermissiveNoticeMute*>(context);
    // The match is on the whole format text, before any arguments are expanded; every other
    // message goes to the saved function with its saved context.
    if (msg && std::strcmp(msg, permissiveNotice) == 0)
        return;
    mute->log_(mute->context_, level, category, msg, args);
}

UA_StatusCode installRestrictedAccessControl(UA_ServerConfig* config, bool allowAnonymous,
                                             const UA_ByteString* userTokenPolicyUri, size_t loginCount,
                                             const UA_UsernamePasswordLogin* logins,
                                             UA_UsernamePasswordLoginCallback loginCallback, void* loginContext)
{
    UA_StatusCode status;
    {
        // Scoped to this one call, so the original logger is back in place before anything else
        // logs.
        PermissiveNoticeMute mute(config->logging);
        status = UA_AccessControl_defaultWithLoginCallback(config, allowAnonymous, userTokenPolicyUri, loginCount,
                                                           logins, loginCallback, loginContext);
    }
    // On failure the access control is left as the stack's call left it, without the refusals.
    if (status == UA_STATUSCODE_GOOD)
        refuseNodeManagement(config->accessControl);
    return status;
}
