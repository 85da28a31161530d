#include "runner/CycleScheduler.h"

#include <map>
#include <memory>
#include <optional>

namespace {
const QString valueKey = QStringLiteral("value");
using Level = HostBackend::LogLevel;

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

// Everything of record but its item and time, as a new record has it.
void clearRecord(DataItem& record)
{
    static const DataItem blank;
    if (!record.values.isEmpty())
        record.values = blank.values;
    record.senderPlugin = blank.senderPlugin;
    record.senderItem = blank.senderItem;
    record.senderDevice = blank.senderDevice;
    record.mappingId = blank.mappingId;
    record.receiverPluginId = blank.receiverPluginId;
    record.quality = blank.quality;
    record.sequence = blank.sequence;
}

// The record's own map when it holds nothing but the value, else a new one.
RecordValue collectedValue(const DataItem& record, const QDateTime& time)
{
    if (record.values.size() == 1)
        return {record.values, time};
    return RecordValue::of({record.values.value(valueKey), time});
}
}  // namespace

// Fills the kept records from the first one on. Refilling a kept
// record costs a few reference counts; a new one costs an allocation and
// some fifty members to build and later destroy.
class RecordFiller {
public:
    explicit RecordFiller(QList<DataItem>& records) : records_(records) {}

    // Whatever the plug-in left in a kept record is replaced.
    DataItem& next(const ItemInstancePlugin& item, const QDateTime& time)
    {
        if (used_ == records_.size())
            records_.append(DataItem());
        else
            clearRecord(records_[used_]);
        DataItem& record = records_[used_++];
        record.item = item;
        record.time = time;
        return record;
    }
    // Drops the records that this fill did not use.
    void finish() { records_.erase(records_.begin() + used_, records_.end()); }

private:
    QList<DataItem>& records_;
    int used_ = 0;
};

// Items and mappings by id for one cycle, so that a cycle costs the same per
// item however many items a device has. Of equal ids the first in list order
// wins, as a walk through the lists would find it.
class CycleLookup {
public:
    explicit CycleLookup(const HostRuntime& runtime) : runtime_(runtime) {}

    const DeviceInstancePlugin* device(int deviceId) { return indexed(deviceId) ? &indexed(deviceId)->device : nullptr; }
    const ItemInstancePlugin* item(int deviceId, int itemId)
    {
        const Indexed* found = indexed(deviceId);
        return found ? found->items.value(itemId) : nullptr;
    }
    const Mapping* mapping(int deviceId, int mappingId)
    {
        const Indexed* found = indexed(deviceId);
        return found ? found->mappings.value(mappingId) : nullptr;
    }
    // The cycle's own device, as the cycle was given it.
    void addDevice(const DeviceInstancePlugin& device) { devices_[device.id] = indexDevice(device); }

private:
    struct Indexed {
        DeviceInstancePlugin device;
        QHash<int, const ItemInstancePlugin*> items;
        QHash<int, const Mapping*> mappings;
    };

    static std::unique_ptr<Indexed> indexDevice(const DeviceInstancePlugin& device)
    {
        auto indexed = std::make_unique<Indexed>();
        indexed->device = device;
        for (const ItemInstancePlugin& item : qAsConst(indexed->device.items)) {
            if (!indexed->items.contains(item.id))
                indexed->items.insert(item.id, &item);
            for (const Mapping& mapping : item.mappings) {
                if (!indexed->mappings.contains(mapping.id))
                    indexed->mappings.insert(mapping.id, &mapping);
            }
        }
        return indexed;
    }

    const Indexed* indexed(int deviceId)
    {
        auto it = devices_.find(deviceId);
        if (it == devices_.end()) {
            const std::optional<DeviceInstancePlugin> device = runtime_.device(deviceId);
            it = devices_.emplace(deviceId, device ? indexDevice(*device) : nullptr).first;
        }
        return it->second.get();
    }

    const HostRuntime& runtime_;
    std::map<int, std::unique_ptr<Indexed>> devices_;  // null: no such device
};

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
    fillWriteRecords(loaded, device, keptRecords_);
    // Handed over, not shared: a shared list would be copied whole on the
    // plug-in's first non-const access.
    list.dataItems.swap(keptRecords_);
    plugin_.writeData(&list);
    keptRecords_.swap(list.dataItems);
    if (!list.device.lastError.isEmpty())
        *deviceError = list.device.lastError;
}

void CycleScheduler::readCycle(const PluginInstancePlugin& loaded, const DeviceInstancePlugin& device,
                               QString* deviceError)
{
    LogList list = cycleList(device, QStringLiteral("read"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Without a value entry, so that any value that comes back was collected.
    RecordFiller records(keptRecords_);
    for (const ItemInstancePlugin& item : device.items) {
        if (item.enabled)
            records.next(item, now);
    }
    records.finish();
    list.dataItems.swap(keptRecords_);
    plugin_.readData(&list);
    if (!list.device.lastError.isEmpty())
        *deviceError = list.device.lastError;
    storeCollected(loaded, device, list.dataItems);
    reportItemErrors(device, list.dataItems);
    // Whatever list the plug-in returned: its records are refilled next time.
    keptRecords_.swap(list.dataItems);
}

void CycleScheduler::fillWriteRecords(const PluginInstancePlugin& loaded, const DeviceInstancePlugin& device,
                                      QList<DataItem>& kept) const
{
    RecordFiller records(kept);
    CycleLookup lookup(runtime_);
    for (const ItemInstancePlugin& item : device.items) {
        if (!item.enabled)
            continue;
        for (const Mapping& mapping : item.mappings)
            fillMappedWriteRecord(lookup, item, mapping, records);
        if (!item.mappings.isEmpty())
            continue;
        // An item without a value yet gets no record: an empty text is no value.
        const std::optional<RecordValue> value = runtime_.currentRecordValue(loaded.id, device.id, item);
        if (!value)
            continue;
        DataItem& record = records.next(item, value->time);
        record.values = value->values;
    }
    records.finish();
}

void CycleScheduler::fillMappedWriteRecord(CycleLookup& lookup, const ItemInstancePlugin& item, const Mapping& mapping,
                                           RecordFiller& records) const
{
    const DeviceInstancePlugin* senderDevice = lookup.device(mapping.senderDeviceId);
    const ItemInstancePlugin* senderItem = lookup.item(mapping.senderDeviceId, mapping.senderItemId);
    if (!senderItem)
        return;
    const std::optional<RecordValue> value =
        runtime_.currentRecordValue(mapping.senderPluginId, senderDevice->id, *senderItem);
    if (!value)
        return;
    DataItem& record = records.next(item, value->time);
    record.senderPlugin.id = mapping.senderPluginId;
    if (const std::optional<PluginInstancePlugin> senderPlugin = runtime_.plugin(mapping.senderPluginId))
        record.senderPlugin.name = senderPlugin->name;
    record.senderItem = *senderItem;
    record.senderDevice = *senderDevice;
    record.senderDevice.items.clear();
    record.senderDevice.files.clear();
    record.mappingId = mapping.id;
    record.receiverPluginId = static_cast<qint16>(mapping.receiverPluginId);
    record.values = value->values;
}

void CycleScheduler::storeCollected(const PluginInstancePlugin& loaded, const DeviceInstancePlugin& device,
                                    const QList<DataItem>& records)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Built at the first collected value: a quiet cycle indexes nothing.
    std::optional<CycleLookup> found;
    for (const DataItem& record : records) {
        if (!record.values.contains(valueKey))
            continue;
        if (!found) {
            found.emplace(runtime_);
            found->addDevice(device);
        }
        CycleLookup& lookup = *found;
        if (record.mappingId != -1) {
            storeMappedValue(lookup, device, record);
            continue;
        }
        if (const ItemInstancePlugin* item = lookup.item(device.id, record.item.id))
            runtime_.storeItemValue(loaded.id, device.id, *item, collectedValue(record, now));
    }
}

// A value collected for a mapping belongs to the sending item, and only a
// bidirectional mapping to a writable sending item may change it.
void CycleScheduler::storeMappedValue(CycleLookup& lookup, const DeviceInstancePlugin& device, const DataItem& record)
{
    const Mapping* mapping = lookup.mapping(device.id, record.mappingId);
    if (!mapping || !mapping->bidirectional)
        return;
    const DeviceInstancePlugin* senderDevice = lookup.device(mapping->senderDeviceId);
    const ItemInstancePlugin* senderItem = lookup.item(mapping->senderDeviceId, mapping->senderItemId);
    if (!senderItem || senderItem->readWrite == 1)
        return;
    runtime_.storeItemValue(mapping->senderPluginId, senderDevice->id, *senderItem,
                            collectedValue(record, QDateTime::currentDateTimeUtc()));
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
