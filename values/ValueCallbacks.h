// The stack's value callbacks of variable nodes, and the two helpers that
// move values between a node and its binding record.
#pragma once

#include "server/OPC_UAWorker.h"

// onRead: fetches the host's value (or the pending client value) into the node.
void readFunction(UA_Server* server, const UA_NodeId* sessionId, void* sessionContext, const UA_NodeId* nodeId,
                  void* nodeContext, const UA_NumericRange* range, const UA_DataValue* value);
// onWrite: a client's write becomes the node's pending value.
void writeFunction(UA_Server* server, const UA_NodeId* sessionId, void* sessionContext, const UA_NodeId* nodeId,
                   void* nodeContext, const UA_NumericRange* range, const UA_DataValue* value);

// Converts text by the binding's data type and writes it into the node with
// the given source time. Takes mutexCallback for the conversion only: the
// caller must not hold it.
UA_StatusCode setUANode(const QString& text, const long long& timeMs, UA_Server& server, const UA_NodeId& nodeId,
                        OPC_UAWorker::CallbackStruct& binding);

// Records a written value in the binding; the caller holds mutexCallback.
bool writeToNode(QString value, OPC_UAWorker::CallbackStruct* binding, bool setDesired);
