// The worker's node operations for the host cycles, kept on OPC_UAWorker for
// its callers; the node bindings do the work.
#include "server/OPC_UAWorker.h"

#include "values/NodeBindings.h"

OPC_UAWorker::NodeState OPC_UAWorker::getNodeState(const QString& identifier)
{
    return bindings->state(identifier);
}

OPC_UAWorker::NodeState OPC_UAWorker::takeNodeState(const QString& identifier)
{
    return bindings->take(identifier, true);
}

// Copying a DataItem touches every one of its texts and lists: at a hundred
// thousand nodes per cycle that is most of the read cycle's memory traffic.
OPC_UAWorker::NodeState OPC_UAWorker::takeNodeValue(const QString& identifier)
{
    return bindings->take(identifier, false);
}

void OPC_UAWorker::clearNodeDesiredValue(QString identifier)
{
    bindings->clearPending(identifier);
}

bool OPC_UAWorker::writeDeviceValueToNode(QString value, QString identifier)
{
    return bindings->deliver(value, identifier);
}
