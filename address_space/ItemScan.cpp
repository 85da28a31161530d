#include "address_space/DataTypeResolution.h"
#include "address_space/NodeIdentity.h"
#include "server/OPC_UAWorker.h"

#include "values/NodeBindings.h"

#include <memory>

namespace {
using CallbackStruct = OPC_UAWorker::CallbackStruct;

unsigned dataTypeSetting(const ItemInstancePlugin& item)
{
    return item.settings.value(QStringLiteral("data_type")).toUInt(nullptr, 10);
}

CallbackStruct initialRecord(OPC_UAWorker& worker, const ItemInstancePlugin& item)
{
    CallbackStruct record;
    record.pluginInterface = &worker.pluginInterface;
    record.identifier = item.name;
    record.name = item.name;
    record.timestamp = QDateTime::currentDateTimeUtc();
    record.dataTypeIndex = static_cast<unsigned short>(dataTypeSetting(item));
    record.deviceId = item.deviceId;
    record.itemId = item.id;
    return record;
}

DataItem mappedDataItem(const ItemInstancePlugin& item, const Mapping& mapping, const ItemInstancePlugin& sender,
                        const DeviceInstancePlugin& senderDevice)
{
    DataItem dataItem;
    dataItem.senderPlugin.id = mapping.senderPluginId;
    dataItem.senderItem = sender;
    dataItem.senderDevice = senderDevice;
    dataItem.senderDevice.items.clear();
    dataItem.senderDevice.files.clear();
    dataItem.mappingId = mapping.id;
    dataItem.item = item;
    dataItem.receiverPluginId = static_cast<qint16>(mapping.receiverPluginId);
    dataItem.quality = 0;
    return dataItem;
}

// The stack keeps the address of the appended record as node context; a node
// that fails leaves no record behind.
void addNodeWithRecord(const BindingLock& lock, OPC_UAWorker& worker, const ItemInstancePlugin& item,
                       const ItemInstancePlugin& namingItem, CallbackStruct record)
{
    CallbackStruct& added = worker.bindings->append(lock, std::move(record));
    if (worker.addNode(item, namingItem, added) != UA_STATUSCODE_GOOD)
        worker.bindings->dropLast(lock);
}

void addMappedNode(const BindingLock& lock, OPC_UAWorker& worker, const ItemInstancePlugin& item,
                   const Mapping& mapping, CallbackStruct& record)
{
    DeviceInstancePlugin senderDevice;
    if (!worker.pluginInterface.getDeviceById(mapping.senderDeviceId, mapping.senderPluginId, &senderDevice))
        return;
    const ItemInstancePlugin* sender = findSenderItem(senderDevice.items, mapping.senderItemId);
    if (!sender)
        return;

    // A value known for the previous mapping's sender says nothing of this one.
    record.valueKnown = false;
    ItemInstancePlugin namingItem = *sender;
    record.identifier = sender->name;
    if (!mapping.bidirectional)
        namingItem.readWrite = 1;
    record.dataItem = NodeDataItem(mappedDataItem(item, mapping, *sender, senderDevice));
    if (!namesNodeAfterSender(item)) {
        record.identifier = item.name;
        namingItem.name = item.name;
        namingItem.description = item.description;
    }
    if (dataTypeSetting(item) == autoDataTypeIndex) {
        const std::optional<unsigned short> type =
            resolveMappedAutoDataType(worker.pluginInterface, record, namingItem, mapping.senderPluginId);
        if (!type)
            return;
        record.dataTypeIndex = *type;
    }
    addNodeWithRecord(lock, worker, item, namingItem, record);
}

void addUnmappedNode(const BindingLock& lock, OPC_UAWorker& worker,
                     const std::shared_ptr<const ItemInstancePlugin>& item, CallbackStruct& record)
{
    record.dataItem = NodeDataItem::ofUnmappedItem(item);
    if (record.dataTypeIndex == autoDataTypeIndex)
        record.dataTypeIndex = resolveUnmappedAutoDataType(record);
    // The last use of the record: it moves into the list instead of being copied.
    addNodeWithRecord(lock, worker, *item, *item, std::move(record));
}
}  // namespace

// One record per item serves all its mappings: each pass sets identifier,
// dataItem and the Auto type anew, while value and lastError carry over.
// Unmapped nodes hold their item inside the list given here, which the
// records share.
void OPC_UAWorker::addVariables(QList<ItemInstancePlugin> items)
{
    const BindingLock lock;
    const auto itemList = std::make_shared<const QList<ItemInstancePlugin>>(std::move(items));
    bindings->reserve(lock, static_cast<std::size_t>(itemList->size()));
    deviceWideExpansions.emplace();
    for (const ItemInstancePlugin& item : *itemList) {
        if (!item.enabled)
            continue;
        CallbackStruct record = initialRecord(*this, item);
        for (const Mapping& mapping : item.mappings)
            addMappedNode(lock, *this, item, mapping, record);
        if (item.mappings.isEmpty())
            addUnmappedNode(lock, *this, std::shared_ptr<const ItemInstancePlugin>(itemList, &item), record);
    }
    deviceWideExpansions.reset();
}
