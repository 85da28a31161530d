/*
 * Gives each peer address its own share of sessions and logins by wrapping the stack's TCP
 * connection manager. install swaps the manager's openConnection for its own, which puts each
 * socket's callbacks behind a Forward record. While the stack handles a message inside that
 * callback, currentPeer_ names the peer, and the session hooks, the constructor of the session
 * diagnostics object and the throttle all read it. sessions_ is the record keyed by printed
 * session id: creation, activation and closing update it, and the repeated checkCallback brings it
 * in line with the server's diagnostics array and closes sessions.
 */
#include "server/ClientGuard.h"

#include "host/PluginInterface.h"
#include "server/ConnectionLinger.h"
#include "server/LogText.h"
#include "server/MemoryRelease.h"
#include "server/UaConversions.h"

#include <algorithm>
#include <mutex>
#include <vector>

// Out-of-class definitions of the static constexpr members; before C++17 they are needed when a
// member is odr-used, for example when it is bound to a reference.
constexpr std::size_t ClientGuard::sessionsPerPeer;
constexpr std::chrono::seconds ClientGuard::unactivatedSessionGrace;
constexpr std::chrono::milliseconds ClientGuard::checkInterval;

namespace {

// The stack's connection managers carry no context of their own.
std::mutex registryMutex;
// Maps each wrapped connection manager to its guard. openConnection looks the guard up here, and
// the destructor removes the guard's entries.
std::map<const UA_ConnectionManager*, ClientGuard*> registry;

// The printed node id serves as the key of sessions_; when printing fails, the result is an empty
// string.
std::string sessionKey(const UA_NodeId& id)
{
    UaString printed;
    if (UA_NodeId_print(&id, printed.get()) != UA_STATUSCODE_GOOD)
        return {};
    return std::string(reinterpret_cast<const char*>(printed->data), printed->length);
}

// Reads the "remote-address" string parameter; returns an empty string when the map is null, the
// key is missing or the string has no data.
std::string peerAddress(const UA_KeyValueMap* params)
{
    if (!params)
        return {};
    const auto* address = static_cast<const UA_String*>(UA_KeyValueMap_getScalar(
        params, UA_QUALIFIEDNAME(0, const_cast<char*>("remote-address")), &UA_TYPES[UA_TYPES_STRING]));
    if (!address || !address->data)
        return {};
    return std::string(reinterpret_cast<const char*>(address->data), address->length);
}

}  // namespace

// After the guard is gone, openConnection finds no entry for its manager and returns
// BadInternalError instead of reaching a destroyed object.
ClientGuard::~ClientGuard()
{
    std::lock_guard<std::mutex> lock(registryMutex);
    for (auto it = registry.begin(); it != registry.end();) {
        if (it->second == this)
            it = registry.erase(it);
        else
            ++it;
    }
}

void ClientGuard::install(UA_Server* server, PluginInterface& host, const QString& deviceName)
{
    server_ = server;
    host_ = &host;
    deviceName_ = deviceName;
    // Without a TCP manager, currentPeer_ stays empty, so admitActivation applies no share and no
    // session is marked as created by a peer.
    UA_ServerConfig* config = UA_Server_getConfig(server);
    connectionManager_ = tcpConnectionManager(config);
    if (connectionManager_) {
        std::lock_guard<std::mutex> lock(registryMutex);
        registry[connectionManager_] = this;
        // The stack's own function is saved before it is replaced, because the replacement
        // forwards every call to it.
        stackOpenConnection_ = connectionManager_->openConnection;
        connectionManager_->openConnection = openConnection;
    } else {
        host.logWarning(QStringLiteral("OPC-UA server ") + deviceName +
                        QStringLiteral(": no TCP connection manager; peers are not told apart"));
    }
    // Every session gets a diagnostics object of this type, built while the
    // stack processes the CreateSession request: the moment to note its peer.
    const UA_NodeId sessionObjectType = UA_NODEID_NUMERIC(0, UA_NS0ID_SESSIONDIAGNOSTICSOBJECTTYPE);
    // Only a constructor is set. Because the type's node context is this guard, the constructor
    // receives the guard as typeContext.
    UA_NodeTypeLifecycle lifecycle{sessionObjectConstructed, nullptr};
    // If either call fails, a new session is found only by noteSessions on the next periodic
    // check.
    if (UA_Server_setNodeContext(server, sessionObjectType, this) != UA_STATUSCODE_GOOD ||
        UA_Server_setNodeTypeLifecycle(server, sessionObjectType, lifecycle) != UA_STATUSCODE_GOOD)
        host.logWarning(QStringLiteral("OPC-UA server ") + deviceName +
                        QStringLiteral(": new sessions are counted once a second only"));
    // checkInterval, 1000 ms, is passed as the callback interval in milliseconds.
    const UA_StatusCode added = UA_Server_addRepeatedCallback(server, checkCallback, this,
                                                              static_cast<UA_Double>(checkInterval.count()), nullptr);
    if (added != UA_STATUSCODE_GOOD)
        host.logError(QStringLiteral("OPC-UA server ") + deviceName +
                      QStringLiteral(": session checks not scheduled: ") + QLatin1String(UA_StatusCode_name(added)));
}

// Stores where the stack wanted the socket's callbacks to go and passes its own connectionCallback
// with the Forward as application. std::list keeps the address of each Forward fixed as more are
// added.
UA_StatusCode ClientGuard::openConnection(UA_ConnectionManager* cm, const UA_KeyValueMap* params, void* application,
                                          void* context, UA_ConnectionManager_connectionCallback callback)
{
    ClientGuard* guard = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        const auto found = registry.find(cm);
        if (found != registry.end())
            guard = found->second;
    }
    if (!guard)
        return UA_STATUSCODE_BADINTERNALERROR;
    guard->forwards_.push_back(Forward{guard, application, callback});
    return guard->stackOpenConnection_(cm, params, &guard->forwards_.back(), context, connectionCallback);
}

void ClientGuard::connectionCallback(UA_ConnectionManager* cm, uintptr_t connectionId, void* application,
                                     void** connectionContext, UA_ConnectionState state, const UA_KeyValueMap* params,
                                     UA_ByteString msg)
{
    const auto* forward = static_cast<const Forward*>(application);
    ClientGuard& guard = *forward->guard;
    // Only a callback that carries remote-address stores the peer; later callbacks of the same
    // connection reuse the stored address.
    const std::string opened = peerAddress(params);
    if (!opened.empty())
        guard.peers_[connectionId] = opened;
    const auto peer = guard.peers_.find(connectionId);
    // Saved here and restored at the end, so that a nested callback leaves the outer peer as it
    // found it.
    const std::string outerPeer = guard.currentPeer_;  // callbacks may nest
    guard.currentPeer_ = peer != guard.peers_.end() ? peer->second : std::string();

    forward->callback(cm, connectionId, forward->application, connectionContext, state, params, msg);

    // The constructor of the diagnostics object sets this flag while the stack handles
    // CreateSession; once the record exists, the share is enforced after the stack's callback
    // returns.
    if (guard.sessionCreated_) {
        guard.sessionCreated_ = false;
        guard.limitPeer(guard.currentPeer_);
    }
    // The peer is forgotten only after the stack's callback, so that the callback still sees it
    // while the connection closes.
    if (state == UA_CONNECTIONSTATE_CLOSING)
        guard.peers_.erase(connectionId);
    guard.currentPeer_ = outerPeer;
}

// Any session already counted by noteSessions or admitActivation is left as it is. The flag is
// raised only for a known peer, so a session with an empty peer never triggers limitPeer. The
// result is always Good, so construction of the node never fails here.
UA_StatusCode ClientGuard::sessionObjectConstructed(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*,
                                                    void* typeContext, const UA_NodeId* nodeId, void**)
{
    auto* guard = static_cast<ClientGuard*>(typeContext);
    if (!guard || !nodeId)
        return UA_STATUSCODE_GOOD;
    const std::string key = sessionKey(*nodeId);
    if (guard->sessions_.count(key))
        return UA_STATUSCODE_GOOD;
    SessionRecord& record = guard->sessions_[key];
    UA_NodeId_copy(nodeId, record.id.get());
    record.peer = guard->currentPeer_;
    record.firstSeen = std::chrono::steady_clock::now();
    guard->sessionCreated_ = !guard->currentPeer_.empty();
    return UA_STATUSCODE_GOOD;
}

// Runs every checkInterval: sessions that were not seen get an empty peer and are not limited;
// then the grace period is enforced, old throttle entries are dropped and freed memory is
// released.
void ClientGuard::checkCallback(UA_Server*, void* data)
{
    auto* guard = static_cast<ClientGuard*>(data);
    guard->noteSessions(std::string());
    guard->closeUnactivatedAfterGrace();
    guard->throttle_.forgetOld(LoginThrottle::Clock::now());
    releaseFreedMemoryAfterGrowth();
}

// Brings the records in line with the server's sessions, in case one was
// created or closed unseen; new ones are counted for creator.
void ClientGuard::noteSessions(const std::string& creator)
{
    UaVariant value;
    const UA_NodeId arrayId =
        UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERDIAGNOSTICS_SESSIONSDIAGNOSTICSSUMMARY_SESSIONDIAGNOSTICSARRAY);
    if (UA_Server_readValue(server_, arrayId, value.get()) != UA_STATUSCODE_GOOD ||
        value->type != &UA_TYPES[UA_TYPES_SESSIONDIAGNOSTICSDATATYPE])
        return;
    const auto* diagnostics = static_cast<const UA_SessionDiagnosticsDataType*>(value->data);
    const auto now = std::chrono::steady_clock::now();
    std::set<std::string> present;
    bool added = false;
    // New ids get creator as their peer and now as their first sighting; any record whose id is
    // missing from the array is removed below.
    for (size_t i = 0; i < value->arrayLength; ++i) {
        const std::string key = sessionKey(diagnostics[i].sessionId);
        present.insert(key);
        if (sessions_.count(key))
            continue;
        SessionRecord& record = sessions_[key];
        UA_NodeId_copy(&diagnostics[i].sessionId, record.id.get());
        record.peer = creator;
        record.firstSeen = now;
        added = true;
    }
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (present.count(it->first))
            ++it;
        else
            it = sessions_.erase(it);
    }
    if (added && !creator.empty())
        limitPeer(creator);
}

// A linear count over all records; activatedOnly keeps the sessions that passed admitActivation.
std::size_t ClientGuard::sessionsOf(const std::string& peer, bool activatedOnly) const
{
    std::size_t count = 0;
    for (const auto& entry : sessions_) {
        if (entry.second.peer == peer && (!activatedOnly || entry.second.activated))
            ++count;
    }
    return count;
}

// Beyond its share, the peer loses its oldest sessions that never activated.
void ClientGuard::limitPeer(const std::string& peer)
{
    std::vector<const SessionRecord*> waiting;
    for (const auto& entry : sessions_) {
        if (entry.second.peer == peer && !entry.second.activated)
            waiting.push_back(&entry.second);
    }
    const std::size_t held = sessionsOf(peer, false);
    if (held <= sessionsPerPeer)
        return;
    // Sorting by first sighting puts the oldest first.
    std::sort(waiting.begin(), waiting.end(),
              [](const SessionRecord* a, const SessionRecord* b) { return a->firstSeen < b->firstSeen; });
    // The ids are copied before closing because closeSessions erases the records that the pointers
    // in waiting point into.
    std::list<UaNodeId> closing;
    for (std::size_t i = 0; i < waiting.size() && i < held - sessionsPerPeer; ++i) {
        closing.emplace_back();
        UA_NodeId_copy(waiting[i]->id.get(), closing.back().get());
    }
    closeSessions(closing);
}

void ClientGuard::closeUnactivatedAfterGrace()
{
    const auto now = std::chrono::steady_clock::now();
    std::list<UaNodeId> closing;
    for (const auto& entry : sessions_) {
        // This applies to every peer, the empty one included. Example: a session first seen at t=0
        // and never activated is closed by the first check at or after t=10 s.
        if (entry.second.activated || now - entry.second.firstSeen < unactivatedSessionGrace)
            continue;
        closing.emplace_back();
        UA_NodeId_copy(entry.second.id.get(), closing.back().get());
    }
    closeSessions(closing);
}

// The stack's closeSession hook forgets each record.
void ClientGuard::closeSessions(const std::list<UaNodeId>& ids)
{
    // Erasing a record that the hook has already removed does nothing.
    for (const UaNodeId& id : ids) {
        UA_Server_closeSession(server_, id.get());
        sessions_.erase(sessionKey(*id));
    }
}

// The throttle decides for the current peer at the current time; an empty peer is throttled as one
// key of its own.
UA_StatusCode ClientGuard::admitLogin() const
{
    return throttle_.admits(currentPeer_, LoginThrottle::Clock::now()) ? UA_STATUSCODE_GOOD
                                                                       : UA_STATUSCODE_BADUSERACCESSDENIED;
}

// A success clears the peer's run of failures in the throttle; a failure extends the run and
// yields the delay that is logged.
void ClientGuard::loginDecided(bool accepted)
{
    if (accepted) {
        throttle_.succeeded(currentPeer_);
        return;
    }
    const auto delay = throttle_.failed(currentPeer_, LoginThrottle::Clock::now());
    const int failures = throttle_.failures(currentPeer_);
    // Once at 4 failures in a row and at every doubling: the log stays short.
    if (host_ && failures >= 4 && (failures & (failures - 1)) == 0)
        host_->logWarning(QStringLiteral("OPC-UA server %1: %2 failed logins in a row from %3; its logins are "
                                         "held back for %4 ms")
                              .arg(deviceName_)
                              .arg(failures)
                              .arg(quotedLogText(QString::fromStdString(currentPeer_)))
                              .arg(delay.count()));
}

UA_StatusCode ClientGuard::admitActivation(const UA_NodeId& sessionId)
{
    const std::string key = sessionKey(sessionId);
    auto found = sessions_.find(key);
    if (found != sessions_.end() && found->second.activated)
        return UA_STATUSCODE_GOOD;  // the session moves to a new channel
    // Without a known peer there is no share to hold it to.
    if (!currentPeer_.empty() && sessionsOf(currentPeer_, true) >= sessionsPerPeer)
        return UA_STATUSCODE_BADTOOMANYSESSIONS;
    // A session never seen before is recorded here, first seen now.
    if (found == sessions_.end()) {
        SessionRecord& record = sessions_[key];
        UA_NodeId_copy(&sessionId, record.id.get());
        record.firstSeen = std::chrono::steady_clock::now();
        found = sessions_.find(key);
    }
    // The peer is overwritten with the activating one, so a session that noteSessions recorded
    // with an empty peer now counts for a real peer.
    found->second.peer = currentPeer_;
    found->second.activated = true;
    return UA_STATUSCODE_GOOD;
}

// Removes the record if there is one; an unknown id changes nothing.
void ClientGuard::sessionClosed(const UA_NodeId& sessionId)
{
    sessions_.erase(sessionKey(sessionId));
}
