/*
 * Wraps the TCP connection manager's openConnection so that listen sockets report through
 * followConnection. followConnection records each accepted connection per manager. When the stack
 * closes one whose sent data is all acknowledged, it sets SO_LINGER 0 so the close sends a reset
 * instead of entering TIME_WAIT. The original openConnection, the server callback and the
 * per-manager sets of open connections are shared process-wide under one mutex. watchConnections
 * must wrap the manager before the server opens its listen sockets. resetOpenConnections marks
 * whatever is still open before shutdown, and forgetConnections drops the manager's set.
 */
#include "server/ConnectionLinger.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <set>

namespace {

using ConnectionCallback = UA_ConnectionManager_connectionCallback;
using OpenConnection = UA_StatusCode (*)(UA_ConnectionManager*, const UA_KeyValueMap*, void*, void*,
                                         ConnectionCallback);

// The stack's TCP connection manager and the server's network callback are
// the same functions for every server of the process.
struct Originals {
    // Saved when a manager is first wrapped; openFollowed hands every open on to it.
    OpenConnection openConnection = nullptr;
    // The callback of the most recent listen open; followConnection forwards every report to it.
    ConnectionCallback serverCallback = nullptr;
};

std::mutex watchMutex;
Originals originals;                                              // guarded by watchMutex
// Per manager, the ids of accepted connections that have not yet reported CLOSING; each id is used
// directly as the socket descriptor.
std::map<const UA_ConnectionManager*, std::set<uintptr_t>> open;  // guarded by watchMutex

bool isAcceptedConnection(const UA_KeyValueMap* params)
{
    // Only reports whose parameters carry a remote-address are counted as accepted connections.
    return params && UA_KeyValueMap_contains(params, UA_QUALIFIEDNAME(0, const_cast<char*>("remote-address")));
}

void closeWithReset(uintptr_t connectionId)
{
    // Linger on with a zero timeout: the stack's later close discards anything unsent and sends
    // RST, so this side keeps no TIME_WAIT entry.
    const linger reset{1, 0};
    ::setsockopt(static_cast<int>(connectionId), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
}

// Everything sent has been acknowledged, so the peer loses nothing by a
// reset; a connection with data in flight closes the ordinary way. The
// stack shuts a connection down before it closes it, and an unacknowledged
// FIN counts as one byte in the queue.
bool allSentIsAcknowledged(uintptr_t connectionId)
{
    const int fd = static_cast<int>(connectionId);
    int queued = 0;
    // A failing ioctl or getsockopt gives false, which falls back to the ordinary close.
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0)
        return false;
    if (queued == 0)
        return true;
    tcp_info info{};
    socklen_t length = sizeof(info);
    // Example: 0 queued bytes means nothing is outstanding; 1 byte in FIN_WAIT1, CLOSING or
    // LAST_ACK is only the FIN; 1 byte in ESTABLISHED is real data, so the result is false.
    if (queued != 1 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    return info.tcpi_state == TCP_FIN_WAIT1 || info.tcpi_state == TCP_CLOSING || info.tcpi_state == TCP_LAST_ACK;
}

void followConnection(UA_ConnectionManager* manager, uintptr_t connectionId, void* application,
                      void** connectionContext, UA_ConnectionState state, const UA_KeyValueMap* params,
                      UA_ByteString message)
{
    ConnectionCallback forward = nullptr;
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        forward = originals.serverCallback;
        // A connection is reset only if it was recorded as accepted and is now closing; erase both
        // removes it and confirms it was one of ours.
        if (state == UA_CONNECTIONSTATE_ESTABLISHED && isAcceptedConnection(params))
            open[manager].insert(connectionId);
        else if (state == UA_CONNECTIONSTATE_CLOSING && open[manager].erase(connectionId) != 0 &&
                 allSentIsAcknowledged(connectionId))
            closeWithReset(connectionId);
    }
    // Forwarded after the lock is released, with the stack's own arguments, so the server sees
    // every report unchanged and the lock covers only the bookkeeping.
    if (forward)
        forward(manager, connectionId, application, connectionContext, state, params, message);
}

bool isListen(const UA_KeyValueMap* params)
{
    const auto* listen = static_cast<const UA_Boolean*>(UA_KeyValueMap_getScalar(
        params, UA_QUALIFIEDNAME(0, const_cast<char*>("listen")), &UA_TYPES[UA_TYPES_BOOLEAN]));
    return listen && *listen;
}

// Only the listen sockets' callback is followed: their accepted connections
// report through it.
UA_StatusCode openFollowed(UA_ConnectionManager* manager, const UA_KeyValueMap* params, void* application,
                           void* context, ConnectionCallback callback)
{
    OpenConnection openConnection = nullptr;
    const bool listen = params && isListen(params);
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        // Opens that are not listen sockets keep their own callback and are not followed.
        if (listen)
            originals.serverCallback = callback;
        openConnection = originals.openConnection;
    }
    // The original open runs without the lock held, since what it opens may already report through
    // followConnection, which takes the mutex.
    return openConnection(manager, params, application, context, listen ? followConnection : callback);
}

}  // namespace

void watchConnections(UA_ServerConfig* config)
{
    UA_ConnectionManager* manager = tcpConnectionManager(config);
    // Already wrapped: returning early keeps originals.openConnection from pointing at
    // openFollowed, which would then call itself.
    if (!manager || manager->openConnection == openFollowed)
        return;
    std::lock_guard<std::mutex> lock(watchMutex);
    originals.openConnection = manager->openConnection;
    manager->openConnection = openFollowed;
    // Creates the manager's empty set, so resetOpenConnections finds it even before any connection
    // is accepted.
    open[manager];
}

void resetOpenConnections(UA_ServerConfig* config)
{
    const UA_ConnectionManager* manager = tcpConnectionManager(config);
    std::lock_guard<std::mutex> lock(watchMutex);
    const auto found = open.find(manager);
    if (found == open.end())
        return;
    // This only sets SO_LINGER; the ids stay recorded until the stack's CLOSING reports erase
    // them.
    for (const uintptr_t connectionId : found->second)
        closeWithReset(connectionId);
}

void forgetConnections(UA_ServerConfig* config)
{
    const UA_ConnectionManager* manager = tcpConnectionManager(config);
    std::lock_guard<std::mutex> lock(watchMutex);
    // Drops the set of a server that is gone, so a later manager at the same address starts empty.
    open.erase(manager);
}

UA_ConnectionManager* tcpConnectionManager(UA_ServerConfig* config)
{
    if (!config || !config->eventLoop)
        return nullptr;
    const UA_String tcp = UA_STRING_STATIC("tcp");
    for (UA_EventSource* source = config->eventLoop->eventSources; source; source = source->next) {
        if (source->eventSourceType != UA_EVENTSOURCETYPE_CONNECTIONMANAGER)
            continue;
        // The cast relies on a connection manager beginning with its event source, as the stack's
        // type layout provides.
        auto* manager = reinterpret_cast<UA_ConnectionManager*>(source);
        if (UA_String_equal(&manager->protocol, &tcp))
            return manager;
    }
    return nullptr;
}
