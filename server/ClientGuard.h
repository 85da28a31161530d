// Keeps one client from taking what all clients share: session slots and
// login attempts. It watches the server's TCP connections to know which peer
// address each message comes from; the stack processes a message inside that
// connection's callback, so the session hooks learn the peer of the request
// they decide.
//
// - A session that is not activated within unactivatedSessionGrace is closed.
// - One peer address holds at most sessionsPerPeer sessions: beyond that its
//   oldest unactivated session is closed, and an activation that would exceed
//   it is refused (BadTooManySessions).
// - Failed user-name logins hold the peer back (LoginThrottle).
//
// Threads: everything runs on the worker's server thread, except install (on
// the host thread before the server runs) and the connection callbacks of
// the final shutdown (on the host thread after the server thread ended).
#pragma once

#include "server/LoginThrottle.h"
#include "server/UaHolder.h"
#include "server/UaStack.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

class PluginInterface;

class ClientGuard {
public:
    static constexpr std::size_t sessionsPerPeer = 20;
    static constexpr std::chrono::seconds unactivatedSessionGrace{10};
    static constexpr std::chrono::milliseconds checkInterval{1000};

    ClientGuard() = default;
    ~ClientGuard();
    ClientGuard(const ClientGuard&) = delete;
    ClientGuard& operator=(const ClientGuard&) = delete;

    // Watches the TCP connections of the server's event loop and checks the
    // sessions every checkInterval. Host thread, before the server runs.
    void install(UA_Server* server, PluginInterface& host, const QString& deviceName);

    // Session hooks (server thread).
    // BadUserAccessDenied while the current peer is held back after failed logins.
    UA_StatusCode admitLogin() const;
    void loginDecided(bool accepted);
    // Good, or BadTooManySessions when the current peer holds enough sessions.
    UA_StatusCode admitActivation(const UA_NodeId& sessionId);
    void sessionClosed(const UA_NodeId& sessionId);

    // The peer whose message the server processes now; empty outside of one.
    const std::string& currentPeer() const { return currentPeer_; }

private:
    // Where the stack wanted a connection's callbacks to go.
    struct Forward {
        ClientGuard* guard;
        void* application;
        UA_ConnectionManager_connectionCallback callback;
    };
    struct SessionRecord {
        UaNodeId id;
        std::string peer;
        std::chrono::steady_clock::time_point firstSeen;
        bool activated = false;
    };

    static UA_StatusCode openConnection(UA_ConnectionManager* cm, const UA_KeyValueMap* params, void* application,
                                        void* context, UA_ConnectionManager_connectionCallback callback);
    static void connectionCallback(UA_ConnectionManager* cm, uintptr_t connectionId, void* application,
                                   void** connectionContext, UA_ConnectionState state, const UA_KeyValueMap* params,
                                   UA_ByteString msg);
    static void checkCallback(UA_Server* server, void* data);
    static UA_StatusCode sessionObjectConstructed(UA_Server* server, const UA_NodeId* sessionId, void* sessionContext,
                                                  const UA_NodeId* typeId, void* typeContext, const UA_NodeId* nodeId,
                                                  void** nodeContext);

    void noteSessions(const std::string& creator);
    void limitPeer(const std::string& peer);
    void closeUnactivatedAfterGrace();
    void closeSessions(const std::list<UaNodeId>& ids);
    std::size_t sessionsOf(const std::string& peer, bool activatedOnly) const;

    UA_Server* server_ = nullptr;
    PluginInterface* host_ = nullptr;
    QString deviceName_;
    UA_ConnectionManager* connectionManager_ = nullptr;
    UA_StatusCode (*stackOpenConnection_)(UA_ConnectionManager*, const UA_KeyValueMap*, void*, void*,
                                          UA_ConnectionManager_connectionCallback) = nullptr;
    std::list<Forward> forwards_;             // one per opened server socket; addresses stay put
    std::map<uintptr_t, std::string> peers_;  // connection -> peer address
    std::string currentPeer_;
    bool sessionCreated_ = false;                    // by the message being processed
    std::map<std::string, SessionRecord> sessions_;  // by printed session id
    LoginThrottle throttle_;
};
