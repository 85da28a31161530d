// One host cycle: the simulation moves on, then every device of the loaded
// plug-in gets its write cycle (values delivered) followed by its read cycle
// (values collected and stored), then the values are saved.
//
// Runs on the host's thread only.
#pragma once

#include "host/ZELInterface.h"
#include "runner/HostRuntime.h"

#include <QHash>
#include <QMap>
#include <QPair>

class CycleLookup;
class RecordFiller;

class CycleScheduler {
public:
    CycleScheduler(HostRuntime& runtime, ZELInterface& plugin);

    void runCycle();
    // Read cycles only, so that no value a client wrote is lost before the
    // plug-in stops.
    void runFinalReadCycle();
    // Errors are reported anew after this (for instance after a reload).
    void forgetErrors();

private:
    void writeCycle(const PluginInstancePlugin& loaded, const DeviceInstancePlugin& device, QString* deviceError);
    void readCycle(const PluginInstancePlugin& loaded, const DeviceInstancePlugin& device, QString* deviceError);
    void fillWriteRecords(const PluginInstancePlugin& loaded, const DeviceInstancePlugin& device,
                          QList<DataItem>& kept) const;
    void fillMappedWriteRecord(CycleLookup& lookup, const ItemInstancePlugin& item, const Mapping& mapping,
                               RecordFiller& records) const;
    void storeCollected(const PluginInstancePlugin& loaded, const DeviceInstancePlugin& device,
                        const QList<DataItem>& records);
    void storeMappedValue(CycleLookup& lookup, const DeviceInstancePlugin& device, const DataItem& record);
    void reportDeviceError(const DeviceInstancePlugin& device, const QString& error);
    void reportItemErrors(const DeviceInstancePlugin& device, const QList<DataItem>& records);
    LogList cycleList(const DeviceInstancePlugin& device, const QString& cycleText);

    // By the item (and mapping) an error belongs to; errors of records
    // without an item are known by their text alone.
    using ItemErrors = QMap<QPair<QString, QString>, QString>;

    HostRuntime& runtime_;
    ZELInterface& plugin_;
    int cycleNumber_ = 0;
    QHash<int, QString> deviceErrors_;   // by device id
    QHash<int, ItemErrors> itemErrors_;  // by device id
    // One list serves the write and read cycles of every device, so the
    // records kept between cycles are never more than the largest device's.
    QList<DataItem> keptRecords_;
};
