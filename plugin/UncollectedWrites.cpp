/*
 * For each client write that no read cycle collected, this finds the item where the read cycle
 * would have stored the value, using the same rules as the scheduler's storeMappedValue. It then
 * gives the value to the host with the write's own time. A write whose mapping is gone, is not
 * bidirectional, or has a read-only sender is dropped without a message. A failed handover is
 * logged as a warning.
 */
#include "plugin/UncollectedWrites.h"

#include <QDateTime>

namespace {

// Returns the first mapping of the item with the node's mapping id, or null when the item no
// longer has it.
const Mapping* mappingOf(const NodeDataItem& dataItem)
{
    for (const Mapping& mapping : dataItem.item().mappings) {
        if (mapping.id == dataItem.mappingId())
            return &mapping;
    }
    return nullptr;
}

// Where the read cycle's record would have been stored: the item itself, or
// the sending item of a bidirectional mapping when that item is writable.
bool target(const OPC_UAWorker::CallbackStruct& binding, int* deviceId, int* itemId)
{
    const NodeDataItem& dataItem = binding.dataItem;
    // A negative mapping id marks a node that belongs to the item itself, not to a mapping.
    if (dataItem.mappingId() < 0) {
        *deviceId = binding.deviceId;
        *itemId = binding.itemId;
        return true;
    }
    const Mapping* mapping = mappingOf(dataItem);
    if (!mapping || !mapping->bidirectional || dataItem.senderItem().readWrite == 1)
        return false;
    *deviceId = mapping->senderDeviceId;
    *itemId = mapping->senderItemId;
    return true;
}

}  // namespace

void handOverUncollectedWrites(PluginInterface& host, const std::vector<UncollectedWrite>& writes)
{
    for (const UncollectedWrite& write : writes) {
        int deviceId = 0;
        int itemId = 0;
        if (!target(*write.binding, &deviceId, &itemId))
            continue;
        DataValue value;
        value.values.insert(QStringLiteral("value"), write.value);
        value.time = QDateTime::fromMSecsSinceEpoch(write.timeMs, Qt::UTC);
        if (!host.setDataValue(deviceId, itemId, value))
            host.logWarning(QStringLiteral("A client's write to %1 could not be handed to the host at stop")
                                .arg(write.binding->name));
    }
}
