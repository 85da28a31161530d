/*
 * Copies each fixed limit of serverLimits into the matching field of a server configuration,
 * overwriting what the configuration held.
 */
#include "server/ServerLimits.h"

void applyServerLimits(UA_ServerConfig* config)
{
    using namespace serverLimits;
    config->maxNodesPerRead = nodesPerRead;
    config->maxNodesPerWrite = nodesPerWrite;
    config->maxNodesPerMethodCall = nodesPerMethodCall;
    config->maxNodesPerBrowse = nodesPerBrowse;
    config->maxNodesPerRegisterNodes = nodesPerRegisterNodes;
    config->maxNodesPerTranslateBrowsePathsToNodeIds = nodesPerTranslateBrowsePaths;
    config->maxNodesPerNodeManagement = nodesPerNodeManagement;
    config->maxMonitoredItemsPerCall = monitoredItemsPerCall;
    config->maxReferencesPerNode = referencesPerNode;
    config->tcpBufSize = chunkBytes;
    config->tcpMaxMsgSize = messageBytes;
    // chunksPerMessage is 4194304 / 65535 + 1 = 64 + 1 = 65 chunks, enough to carry a full
    // messageBytes message.
    config->tcpMaxChunks = chunksPerMessage;
    config->maxSessionTimeout = sessionTimeoutMs;
}
