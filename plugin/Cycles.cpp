// The host's read and write cycles: collect what clients wrote, deliver what
// the host has.
#include "plugin/OpcUAServer.h"

#include "address_space/NodeIdentity.h"

#include <algorithm>

namespace {
// This is the one key under which both cycles put a record's value.
const QString valueKey = QStringLiteral("value");

// The node's record for one mapping, with the collected value or the node's
// error; false when the mapping contributes no record (read-only sender).
bool collectMapped(OPC_UAWorker& worker, const QString& identifier, DataItem* out)
{
    // The whole record is copied from the node's state. Its item, sender and mapping id are
    // therefore the node's own, not the incoming record's. The state is taken even when the record
    // is dropped below.
    OPC_UAWorker::NodeState state = worker.takeNodeState(identifier);
    *out = state.dataItem;
    if (out->senderItem.readWrite == 1)
        return false;
    // A value entry is added only when a client set one. The scheduler stores only records that
    // hold this key, so its absence means nothing was collected.
    if (state.hasDesiredValue)
        out->values[valueKey] = state.desiredValue;
    if (!state.error.isEmpty())
        out->item.lastError = state.error;
    return true;
}

// The host's own record is updated in place. Its item and other fields stay as the cycle sent
// them, and only a collected value or an error is added.
void collectUnmapped(OPC_UAWorker& worker, const QString& identifier, DataItem* record)
{
    OPC_UAWorker::NodeState state = worker.takeNodeValue(identifier);
    if (state.hasDesiredValue)
        record->values[valueKey] = state.desiredValue;
    if (!state.error.isEmpty())
        record->item.lastError = state.error;
}
}  // namespace

// createServer locks serverMutex itself, so it must run before the lock is taken here. A default
// QMutex is not recursive, and taking it twice would deadlock.
bool OpcUAServer::readData(LogList* list)
{
    createServer(&list->device);
    QMutexLocker lock(&serverMutex);
    OPC_UAWorker* worker = findWorker(list->device.id);
    // With no worker the records go back unchanged. createServer has already put the reason in the
    // device's lastError.
    if (!worker)
        return true;
    // Without mappings every record comes back as itself: collect in place
    // instead of copying each record into a new list.
    const bool allUnmapped = std::all_of(list->dataItems.cbegin(), list->dataItems.cend(),
                                         [](const DataItem& record) { return record.item.mappings.isEmpty(); });
    if (allUnmapped) {
        for (DataItem& record : list->dataItems)
            collectUnmapped(*worker, OPC_UAWorker::getNodeIdentifier(record.item, Mapping{}, pluginInterface), &record);
        return true;
    }
    // One record is produced per mapping whose sender is not read-only, plus the record itself for
    // an unmapped item. For example, an item with mappings to a read-only and a writable sender,
    // plus one unmapped item, yield two records.
    QList<DataItem> collected;
    collected.reserve(list->dataItems.size());
    SenderItems senders(pluginInterface);
    for (DataItem& record : list->dataItems) {
        const ItemInstancePlugin& item = record.item;
        for (const Mapping& mapping : item.mappings) {
            DataItem nodeRecord;
            if (collectMapped(*worker, nodeIdentifierFor(item, mapping, senders), &nodeRecord))
                collected.append(nodeRecord);
        }
        if (item.mappings.isEmpty()) {
            collectUnmapped(*worker, OPC_UAWorker::getNodeIdentifier(item, Mapping{}, pluginInterface), &record);
            collected.append(record);
        }
    }
    // The host's list is replaced by the collected records.
    list->dataItems = collected;
    return true;
}

bool OpcUAServer::writeData(LogList* list)
{
    createServer(&list->device);
    QMutexLocker lock(&serverMutex);
    OPC_UAWorker* worker = findWorker(list->device.id);
    if (!worker)
        return true;
    SenderItems senders(pluginInterface);
    for (const DataItem& record : list->dataItems) {
        const ItemInstancePlugin& item = record.item;
        // A record without a value entry gives an empty text, and that empty text is written.
        const QString value = record.values.value(valueKey);
        for (const Mapping& mapping : item.mappings) {
            const QString identifier = nodeIdentifierFor(item, mapping, senders);
            // Each mapping gets its own write record carrying its mapping id. This check stops a
            // record from reaching the other mappings' nodes. For example, records for mappings 5
            // and 7 each visit both identifiers, but each writes only where the node's mapping id
            // matches.
            if (worker->getNodeState(identifier).dataItem.mappingId == record.mappingId)
                worker->writeDeviceValueToNode(value, identifier);
        }
        if (item.mappings.isEmpty())
            worker->writeDeviceValueToNode(value, OPC_UAWorker::getNodeIdentifier(item, Mapping{}, pluginInterface));
    }
    return true;
}
