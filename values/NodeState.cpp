// Node operations of the host cycles. Each holds mutexCallback for its whole
// run; the caller holds the plug-in's serverMutex.
#include "server/OPC_UAWorker.h"

#include "values/HostValueLookup.h"
#include "values/ValueCallbacks.h"

#include <QMutexLocker>

namespace {

// Refreshes value and lastError from the host, then snapshots the record.
OPC_UAWorker::NodeState refreshedState(OPC_UAWorker::CallbackStruct& binding)
{
    long long unusedTimeMs = 0;
    getValueFromItem(&unusedTimeMs, &binding);
    OPC_UAWorker::NodeState state;
    state.dataItem = binding.dataItem;
    state.desiredValue = binding.desiredValue;
    state.error = binding.lastError;
    return state;
}

OPC_UAWorker::NodeState unknownNodeState(const QString& identifier)
{
    OPC_UAWorker::NodeState state;
    state.error = QStringLiteral("Unknown identifier ") + identifier;
    return state;
}

}  // namespace

OPC_UAWorker::CallbackStruct* OPC_UAWorker::findNode(const QString& identifier)
{
    return nodeIndex.find(identifier);
}

OPC_UAWorker::NodeState OPC_UAWorker::getNodeState(const QString& identifier)
{
    QMutexLocker lock(&mutexCallback);
    CallbackStruct* binding = findNode(identifier);
    return binding ? refreshedState(*binding) : unknownNodeState(identifier);
}

// Clears the pending value only where the read cycle collects it: not for a
// read-only sender (the cycle drops that record) and not while the node
// reports an error (the cycle reports the error instead of the value).
OPC_UAWorker::NodeState OPC_UAWorker::takeNodeState(const QString& identifier)
{
    QMutexLocker lock(&mutexCallback);
    CallbackStruct* binding = findNode(identifier);
    if (!binding)
        return unknownNodeState(identifier);
    NodeState state = refreshedState(*binding);
    const bool readOnlySender = binding->dataItem.senderItem.readWrite == 1;
    if (!readOnlySender && state.error.isEmpty())
        binding->desiredValue.clear();
    return state;
}

void OPC_UAWorker::clearNodeDesiredValue(QString identifier)
{
    QMutexLocker lock(&mutexCallback);
    if (CallbackStruct* binding = findNode(identifier))
        binding->desiredValue.clear();
}

bool OPC_UAWorker::writeDeviceValueToNode(QString value, QString identifier)
{
    QMutexLocker lock(&mutexCallback);
    CallbackStruct* binding = findNode(identifier);
    return binding && writeToNode(value, binding, false);
}
