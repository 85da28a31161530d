// Node operations of the host cycles. Each holds mutexCallback for its whole
// run; the caller holds the plug-in's serverMutex.
#include "server/OPC_UAWorker.h"

#include "values/HostValueLookup.h"
#include "values/ValueCallbacks.h"

#include <QMutexLocker>

namespace {

// Refreshes value and lastError from the host, then snapshots the record.
OPC_UAWorker::NodeState refreshedState(OPC_UAWorker::CallbackStruct& binding, bool withDataItem = true)
{
    long long unusedTimeMs = 0;
    getValueFromItem(&unusedTimeMs, &binding);
    OPC_UAWorker::NodeState state;
    if (withDataItem)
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

void clearDesired(OPC_UAWorker::CallbackStruct& binding)
{
    binding.desiredValue.clear();
    binding.desiredFromClient = false;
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

// Clears the pending value exactly where the read cycle collects it: always,
// except for a read-only sender, whose record the cycle drops. A node error
// (say the host has no value for the key yet) does not hold back a client's
// value: the cycle delivers the value and reports the error.
OPC_UAWorker::NodeState OPC_UAWorker::takeNodeState(const QString& identifier)
{
    return takeState(identifier, true);
}

// Copying a DataItem touches every one of its texts and lists: at a hundred
// thousand nodes per cycle that is most of the read cycle's memory traffic.
OPC_UAWorker::NodeState OPC_UAWorker::takeNodeValue(const QString& identifier)
{
    return takeState(identifier, false);
}

OPC_UAWorker::NodeState OPC_UAWorker::takeState(const QString& identifier, bool withDataItem)
{
    QMutexLocker lock(&mutexCallback);
    CallbackStruct* binding = findNode(identifier);
    if (!binding)
        return unknownNodeState(identifier);
    NodeState state = refreshedState(*binding, withDataItem);
    const bool readOnlySender = binding->dataItem.senderItem.readWrite == 1;
    if (!readOnlySender)
        clearDesired(*binding);
    return state;
}

void OPC_UAWorker::clearNodeDesiredValue(QString identifier)
{
    QMutexLocker lock(&mutexCallback);
    if (CallbackStruct* binding = findNode(identifier))
        clearDesired(*binding);
}

bool OPC_UAWorker::writeDeviceValueToNode(QString value, QString identifier)
{
    QMutexLocker lock(&mutexCallback);
    CallbackStruct* binding = findNode(identifier);
    return binding && writeToNode(value, binding, false);
}
