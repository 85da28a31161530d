// Bounds on what one request, one message and one session may cost. The
// figures lie far beyond what a real client asks for, and far below what
// would let one client exhaust the host; docs/operations.md lists them.
#pragma once

#include "server/UaStack.h"

namespace serverLimits {

// Operations per request; more are answered with BadTooManyOperations.
constexpr UA_UInt32 nodesPerRead = 10000;
constexpr UA_UInt32 nodesPerWrite = 10000;
constexpr UA_UInt32 nodesPerMethodCall = 1000;
constexpr UA_UInt32 nodesPerBrowse = 1000;
constexpr UA_UInt32 nodesPerRegisterNodes = 10000;
constexpr UA_UInt32 nodesPerTranslateBrowsePaths = 1000;
constexpr UA_UInt32 nodesPerNodeManagement = 100;
constexpr UA_UInt32 monitoredItemsPerCall = 10000;
// References one Browse returns per node; clients page on with BrowseNext.
constexpr UA_UInt32 referencesPerNode = 100;

// One message (and with it any string in it) and its chunks.
constexpr UA_UInt32 messageBytes = 4u * 1024 * 1024;
constexpr UA_UInt32 chunkBytes = 65535;
constexpr UA_UInt32 chunksPerMessage = messageBytes / chunkBytes + 1;

// Sessions: the longest timeout a client may ask for.
constexpr double sessionTimeoutMs = 10.0 * 60 * 1000;

}  // namespace serverLimits

void applyServerLimits(UA_ServerConfig* config);
