// Lets a restarted server bind its port at once.
//
// The listen sockets carry no SO_REUSEADDR (the stack sets it only together
// with SO_REUSEPORT, which would let a second server share the port), so a
// port that still has connections in TIME_WAIT cannot be bound again for a
// minute. Connections the server closes itself are the ones that would
// linger there; they are closed with a reset instead, once the peer has
// acknowledged everything sent to it (a refused client still receives its
// error), and unconditionally when the server stops.
//
// Threads: watchConnections runs while the server is configured (host
// thread); the stack reports connections on the server thread;
// resetOpenConnections runs on the server thread after its loop has ended,
// and forgetConnections when the server is gone.
#pragma once

#include "server/UaStack.h"

// Follows the connections that the server's TCP connection manager accepts
// and resets those it closes after the peer has all it was sent.
void watchConnections(UA_ServerConfig* config);

// Makes every connection still open close with a reset (SO_LINGER 0); call
// before UA_Server_run_shutdown.
void resetOpenConnections(UA_ServerConfig* config);

void forgetConnections(UA_ServerConfig* config);

// The server's TCP connection manager in its event loop; null when there is none.
UA_ConnectionManager* tcpConnectionManager(UA_ServerConfig* config);
