#include "runner/CycleScheduler.h"

namespace {
const QString valueKey = QStringLiteral("value");
using Level = HostBackend::LogLevel;

const ItemInstancePlugin* findItem(const DeviceInstancePlugin& device, int itemId)
{
    for (const ItemInstancePlugin& item : device.items) {
        if (item.id == itemId)
            return &item;
    }
    return nullptr;
}

const Mapping* findMapping(const DeviceInstancePlugin& device, int mappingId)
{
    for (const ItemInstancePlugin& item : device.items) {
        for (const Mapping& mapping : item.mappings) {
            if (mapping.id == mappingId)
                return &mapping;
        }
    }
    return nullptr;
}

QString devicePrefix(const DeviceInstancePlugin& device)
{
    return QStringLiteral("device \"%1\"").arg(device.name);
}

// Who an item error belongs to: the item, and the mapping when the record
// stands for one. A record without an item is known only by its text.
QString errorSubject(const DataItem& record)
{
    if (record.item.name.isEmpty())
        return QString();
    QString subject = QStringLiteral(", item \"%1\"").arg(record.item.name);
    if (record.mappingId != -1)
        subject += QStringLiteral(" (mapping %1)").arg(record.mappingId);
    return subject;
}
}  // namespace

CycleScheduler::CycleScheduler(HostRuntime& runtime, ZELInterface& plugin) : runtime_(runtime), plugin_(plugin) {}

void CycleScheduler::runCycle()
{
    const std::optional<PluginInstancePlugin> loaded = runtime_.loadedPlugin();
    if (!loaded)
        return;
    runtime_.advanceSimulation();
    ++cycleNumber_;
    for (const DeviceInstancePlugin& device : runtime_.loadedPluginDevices()) {
        QString deviceError;
        writeCycle(*loaded, device, &deviceError);
        readCycle(*loaded, device, &deviceError);
        reportDeviceError(device, deviceError);
    }
    runtime_.flushValues();
}

void CycleScheduler::runFinalReadCycle()
{
    const std::optional<PluginInstancePlugin> loaded = runtime_.loadedPlugin();
    if (!loaded)
        return;
    ++cycleNumber_;
    for (const DeviceInstancePlugin& device : runtime_.loadedPluginDevices()) {
        QString deviceError;
        readCycle(*loaded, device, &deviceError);
        reportDeviceError(device, deviceError);
    }
    runtime_.flushValues();
}

void CycleScheduler::forgetErrors()
{
    deviceErrors_.clear();
    itemErrors_.clear();
}

LogList CycleScheduler::cycleList(const DeviceInstancePlugin& device, const QString& cycleText)
{
    LogList list;
    list.device = device;
    list.cycleText = cycleText;
    list.cycleNumber = cycleNumber_;
    return list;
}

void CycleScheduler::writeCycle(const PluginInstancePlugin& loaded, const DeviceInstancePlugin& device,
                                QString* deviceError)
{
    LogList list = cycleList(device, QStringLiteral("write"));
    list.dataItems = writeRecords(loaded, device);
    plugin_.writeData(&list);
    if (!list.device.lastError.isEmpty())
        *deviceError = list.device.lastError;
}

void CycleScheduler::readCycle(const PluginInstancePlugin& loaded, const DeviceInstancePlugin& device,
                               QString* deviceError)
{
    LogList list = cycleList(device, QStringLiteral("read"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Without a value entry, so that any value that comes back was collected.
    for (const ItemInstancePlugin& item : device.items) {
        if (!item.enabled)
            continue;
        DataItem record;
        record.item = item;
        record.time = now;
        list.dataItems.append(record);
    }
    plugin_.readData(&list);
    if (!list.device.lastError.isEmpty())
        *deviceError = list.device.lastError;
    storeCollected(loaded, device, list.dataItems);
    reportItemErrors(device, list.dataItems);
}

QList<DataItem> CycleScheduler::writeRecords(const PluginInstancePlugin& loaded,
                                             const DeviceInstancePlugin& device) const
{
    QList<DataItem> records;
    for (const ItemInstancePlugin& item : device.items) {
        if (!item.enabled)
            continue;
        for (const Mapping& mapping : item.mappings) {
            if (std::optional<DataItem> record = mappedWriteRecord(item, mapping))
                records.append(*record);
        }
        if (!item.mappings.isEmpty())
            continue;
        // An item without a value yet gets no record: an empty text is no value.
        const std::optional<StoredValue> value = runtime_.currentValue(loaded.id, device.id, item);
        if (!value)
            continue;
        DataItem record;
        record.item = item;
        record.values.insert(valueKey, value->text);
        record.time = value->time;
        records.append(record);
    }
    return records;
}

std::optional<DataItem> CycleScheduler::mappedWriteRecord(const ItemInstancePlugin& item, const Mapping& mapping) const
{
    std::optional<DeviceInstancePlugin> senderDevice = runtime_.device(mapping.senderDeviceId);
    const ItemInstancePlugin* senderItem = senderDevice ? findItem(*senderDevice, mapping.senderItemId) : nullptr;
    if (!senderItem)
        return std::nullopt;
    const std::optional<StoredValue> value =
        runtime_.currentValue(mapping.senderPluginId, senderDevice->id, *senderItem);
    if (!value)
        return std::nullopt;
    DataItem record;
    record.item = item;
    record.senderPlugin.id = mapping.senderPluginId;
    if (const std::optional<PluginInstancePlugin> senderPlugin = runtime_.plugin(mapping.senderPluginId))
        record.senderPlugin.name = senderPlugin->name;
    record.senderItem = *senderItem;
    record.senderDevice = *senderDevice;
    record.senderDevice.items.clear();
    record.senderDevice.files.clear();
    record.mappingId = mapping.id;
    record.receiverPluginId = static_cast<qint16>(mapping.receiverPluginId);
    record.values.insert(valueKey, value->text);
    record.time = value->time;
    return record;
}

void CycleScheduler::storeCollected(const PluginInstancePlugin& loaded, const DeviceInstancePlugin& device,
                                    const QList<DataItem>& records)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const DataItem& record : records) {
        if (!record.values.contains(valueKey))
            continue;
        if (record.mappingId != -1) {
            storeMappedValue(device, record);
            continue;
        }
        if (const ItemInstancePlugin* item = findItem(device, record.item.id))
            runtime_.storeItemValue(loaded.id, device.id, *item, {record.values.value(valueKey), now});
    }
}

// A value collected for a mapping belongs to the sending item, and only a
// bidirectional mapping to a writable sending item may change it.
void CycleScheduler::storeMappedValue(const DeviceInstancePlugin& device, const DataItem& record)
{
    const Mapping* mapping = findMapping(device, record.mappingId);
    if (!mapping || !mapping->bidirectional)
        return;
    const std::optional<DeviceInstancePlugin> senderDevice = runtime_.device(mapping->senderDeviceId);
    const ItemInstancePlugin* senderItem = senderDevice ? findItem(*senderDevice, mapping->senderItemId) : nullptr;
    if (!senderItem || senderItem->readWrite == 1)
        return;
    runtime_.storeItemValue(mapping->senderPluginId, senderDevice->id, *senderItem,
                            {record.values.value(valueKey), QDateTime::currentDateTimeUtc()});
}

void CycleScheduler::reportDeviceError(const DeviceInstancePlugin& device, const QString& error)
{
    const QString previous = deviceErrors_.value(device.id);
    if (error == previous)
        return;
    deviceErrors_.insert(device.id, error);
    if (!error.isEmpty())
        runtime_.log(Level::Warning, devicePrefix(device) + QStringLiteral(": ") + error);
    else
        runtime_.log(Level::Info, devicePrefix(device) + QStringLiteral(": error cleared"));
}

void CycleScheduler::reportItemErrors(const DeviceInstancePlugin& device, const QList<DataItem>& records)
{
    ItemErrors current;
    for (const DataItem& record : records) {
        if (record.item.lastError.isEmpty())
            continue;
        const QString subject = errorSubject(record);
        current.insert({subject, subject.isEmpty() ? record.item.lastError : QString()}, record.item.lastError);
    }
    ItemErrors& previous = itemErrors_[device.id];
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (previous.value(it.key()) != it.value())
            runtime_.log(Level::Warning, devicePrefix(device) + it.key().first + QStringLiteral(": ") + it.value());
    }
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        if (!it.key().first.isEmpty() && !current.contains(it.key()))
            runtime_.log(Level::Info, devicePrefix(device) + it.key().first + QStringLiteral(": error cleared"));
    }
    previous = current;
}
