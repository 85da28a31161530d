#pragma once

#include "server/OPC_UAWorker.h"

// The method callback of every method node; the method context is the node's
// binding record. Runs on the server thread and takes no lock.
UA_StatusCode methodCallback(UA_Server* server, const UA_NodeId* sessionId, void* sessionContext,
                             const UA_NodeId* methodId, void* methodContext, const UA_NodeId* objectId,
                             void* objectContext, size_t inputSize, const UA_Variant* input, size_t outputSize,
                             UA_Variant* output);
