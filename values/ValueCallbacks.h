// The data source of variable nodes: thin trampolines from the stack into
// the node bindings, and the helper that records a written value.
#pragma once

#include "server/OPC_UAWorker.h"

// Fills value with the host's current value of the node (or the value a
// client wrote and the host has not collected yet), its source time and a
// status that says how far it can be trusted. Never writes the node.
UA_StatusCode readFunction(UA_Server* server, const UA_NodeId* sessionId, void* sessionContext, const UA_NodeId* nodeId,
                           void* nodeContext, UA_Boolean includeSourceTimestamp, const UA_NumericRange* range,
                           UA_DataValue* value);

// A client's write becomes the node's pending value; the answer is Good only
// when the read cycle can hand exactly that value to the host.
UA_StatusCode writeFunction(UA_Server* server, const UA_NodeId* sessionId, void* sessionContext,
                            const UA_NodeId* nodeId, void* nodeContext, const UA_NumericRange* range,
                            const UA_DataValue* value);

// The data source of a variable node bound to a record.
UA_DataSource valueDataSource(bool writable);

// Records a written value in the binding: a client's (setDesired) becomes the
// pending value; the host's, for a node without mapping, its known value.
// The caller holds mutexCallback.
bool writeToNode(QString value, OPC_UAWorker::CallbackStruct* binding, bool setDesired);
