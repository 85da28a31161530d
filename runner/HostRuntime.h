// The host's services as the plug-in reaches them (HostBackend), over the
// configuration, the value store and the host's log.
//
// Threads: the host's thread adopts configurations, drives the cycles and
// flushes the value store; server threads call the HostBackend operations at
// any time. Configuration and records are guarded by one mutex, values by
// the store's own (a value look-up takes only that one); a password check
// runs outside both.
#pragma once

#include "host/HostBackend.h"
#include "runner/HostConfig.h"
#include "runner/Logger.h"
#include "runner/PluginRecords.h"
#include "runner/SettingsPool.h"
#include "runner/Simulation.h"
#include "runner/ValueStore.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class HostRuntime : public HostBackend {
public:
    explicit HostRuntime(Logger& logger);
    ~HostRuntime() override;

    // Takes config: opens its value store (or keeps the open one when the
    // file is the same), writes its item options and sets its initial values
    // where no value is stored yet. On failure nothing changes.
    bool adopt(HostConfig config, QString* error);
    // The adopted configuration, without its initial values (the store has
    // them); the loaded plug-in's records completed with their column defaults.
    HostConfig config() const;

    // The plug-in that registered, with the id the configuration gives its
    // name; nullopt before registration or when the configuration has no
    // plug-in of that name.
    std::optional<PluginInstancePlugin> loadedPlugin() const;
    QString registeredName() const;
    RegisteredColumns registeredColumns() const;
    // The loaded plug-in's devices, completed with their column defaults.
    QList<DeviceInstancePlugin> loadedPluginDevices() const;
    std::optional<DeviceInstancePlugin> device(int deviceId) const;
    std::optional<PluginInstancePlugin> plugin(int pluginId) const;

    std::optional<StoredValue> currentValue(int pluginId, int deviceId, const ItemInstancePlugin& item) const;
    std::optional<RecordValue> currentRecordValue(int pluginId, int deviceId, const ItemInstancePlugin& item) const;
    void storeItemValue(int pluginId, int deviceId, const ItemInstancePlugin& item, const StoredValue& value);
    // value.values holds the one entry "value".
    void storeItemValue(int pluginId, int deviceId, const ItemInstancePlugin& item, const RecordValue& value);
    // Under key and under the ids of every item named key.
    void storeKeyValue(const QString& key, const StoredValue& value);

    void advanceSimulation();
    // False when values could not be saved; they are kept for the next try.
    bool flushValues();

    // --- HostBackend ---
    PluginInstancePlugin registerPlugin(const QString& name, unsigned version,
                                        const QList<DatabaseColumnStructure>& data,
                                        const QList<DatabaseColumnStructure>& items,
                                        const QList<DatabaseColumnStructure>& devices,
                                        const QList<DatabaseColumnStructure>& files) override;
    void log(LogLevel level, const QString& text) override;
    bool logsLevel(LogLevel level) override;
    QString getSetting(const QString& key) override;
    QList<FileInstancePlugin> getPluginFiles(const QString& pluginName) override;
    bool getDeviceById(int deviceId, int pluginId, DeviceInstancePlugin* device) override;
    QList<PluginInstancePlugin> getAllPlugins() override;
    bool getDataValue(int pluginId, int deviceId, int itemId, DataValue* value) override;
    bool getDataValue(const QString& key, DataValue* value) override;
    quint64 valueChangeCount() override;
    bool setDataValue(int deviceId, int itemId, const DataValue& value) override;
    QString decodeUidVariables(const QString& expression, QString* missing) override;
    QString replaceEncodingsWithValues(const QString& text, const DeviceInstancePlugin* device,
                                       const DataItem* context) override;
    bool isUserLoginValid(const QString& userName, const QString& password) override;
    QString databaseFile() override;
    QMap<QString, QString> attachedDatabases() override;

private:
    struct ConfiguredSettings {
        SettingsMap device;
        QVector<SettingsMap> items;  // in the order of the device's items
    };
    static ConfiguredSettings configuredSettingsOf(const DeviceInstancePlugin& device);

    QString itemOptionsFileFor(const QString& databaseFile);
    void storeInitialValues(const QVector<InitialValue>& values);
    void storeKeyRecord(const QString& key, const RecordValue& record);
    // The caller holds mutex_.
    void rebuildRecordsLocked();
    void indexItemNamesLocked();
    void completeDeviceLocked(DeviceInstancePlugin& device, const ConfiguredSettings& configured,
                              SettingsPool& pool) const;
    std::optional<PluginInstancePlugin> loadedPluginLocked() const;
    const DeviceInstancePlugin* deviceLocked(int deviceId) const;
    QString deviceNameLocked(int deviceId) const;

    Logger& logger_;
    QTemporaryDir scratch_;  // item options when there is no database file

    mutable QMutex mutex_;
    HostConfig config_;
    QString itemOptionsFile_;
    QString registeredName_;
    unsigned registeredVersion_ = 0;
    RegisteredColumns columns_;
    // By index in config_.devices: the settings of the loaded plug-in's
    // devices and items as configured, from which a new registration
    // completes them anew.
    QHash<int, ConfiguredSettings> configured_;
    // Of config_'s items; a multi-hash: one node per item, no list per name.
    QMultiHash<QString, ItemKey> itemKeysByName_;
    // Replaced only by swapping contents, so value look-ups need no lock of
    // this object: the store guards itself.
    ValueStore store_;

    // Host thread only.
    Simulation simulation_;
    QElapsedTimer simulationClock_;
    QString lastFlushError_;
};
