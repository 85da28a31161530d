#include "values/ValueCallbacks.h"

void readFunction(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*, void*, const UA_NumericRange*,
                  const UA_DataValue*)
{
}

void writeFunction(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*, void*, const UA_NumericRange*,
                   const UA_DataValue*)
{
}

UA_StatusCode setUANode(const QString&, const long long&, UA_Server&, const UA_NodeId&, OPC_UAWorker::CallbackStruct&)
{
    return UA_STATUSCODE_BADNOTIMPLEMENTED;
}

bool writeToNode(QString, OPC_UAWorker::CallbackStruct*, bool)
{
    return true;
}
