/*
 * Holds the adopted configuration, the registered plug-in's columns and the value store, and
 * answers the plug-in's HostBackend calls from them. adopt swaps in a configuration, writes its
 * item options and seeds initial values; registerPlugin records the plug-in's name, version and
 * columns and rebuilds the records, so the loaded plug-in's devices and items carry completed
 * settings while configured_ keeps their originals. Values are stored under an id triple and under
 * a name, and storeKeyRecord copies a keyed value to every item of that name through
 * itemKeysByName_. Configuration state is read and written under mutex_, which the *Locked helpers
 * expect the caller to hold; value look-ups go to the store without it.
 */
#include "runner/HostRuntime.h"

#include "runner/ItemOptions.h"
#include "runner/PasswordHash.h"
#include "runner/Placeholders.h"
#include "server/LogText.h"

#include <QFileInfo>
#include <QVarLengthArray>

namespace {
// setDataValue stores only the entry under this key from a DataValue's values; any other entries
// are not kept.
const QString valueKey = QStringLiteral("value");

// The record shares the store's map: no map is built per look-up.
void fillDataValue(const RecordValue& stored, DataValue* value)
{
    // Only values and time are overwritten; any other fields of the caller's DataValue keep what
    // they held.
    value->values = stored.values;
    value->time = stored.time;
}

// Completes each distinct configured map of one device's items once: items
// mostly carry equal settings, and the loader keeps equal maps once.
class ItemCompletion {
public:
    // Keeps references to the name, columns and pool, so it must not outlive them;
    // completeDeviceLocked uses one only within a single call.
    ItemCompletion(const QString& deviceName, const RegisteredColumns& columns, SettingsPool& pool)
        : deviceName_(deviceName), columns_(columns), pool_(pool)
    {
    }

    // Hashes first, then compares whole maps, since different maps can share a hash. On a miss it
    // completes the map once, hands the result to the pool and remembers the pair. Example: 50
    // items with one equal configured map cost one completedItemSettings call and 49 map
    // comparisons.
    SettingsMap completed(const SettingsMap& configured)
    {
        // operator[] creates an empty bucket the first time a hash is seen, so the append below
        // always has a list to go into.
        QVector<std::pair<SettingsMap, SettingsMap>>& candidates = byHash_[SettingsPool::hashOf(configured)];
        for (const auto& [from, to] : qAsConst(candidates)) {
            if (from == configured)
                return to;
        }
        SettingsMap completed = completedItemSettings(configured, deviceName_, columns_);
        pool_.share(completed);
        candidates.append({configured, completed});
        return completed;
    }

private:
    const QString& deviceName_;
    const RegisteredColumns& columns_;
    SettingsPool& pool_;
    // Keyed by hash, each bucket holding configured-to-completed pairs for the maps that share
    // that hash.
    QHash<uint, QVector<std::pair<SettingsMap, SettingsMap>>> byHash_;
};

// Linear search by id; the pointer points into device.items and stays valid only while that device
// is unchanged and the lock is held.
const ItemInstancePlugin* findItem(const DeviceInstancePlugin& device, int itemId)
{
    for (const ItemInstancePlugin& item : device.items) {
        if (item.id == itemId)
            return &item;
    }
    return nullptr;
}
}  // namespace

// Items are copied in device order, so configured.items.at(i) belongs to device.items[i];
// rebuildRecordsLocked relies on that pairing.
HostRuntime::ConfiguredSettings HostRuntime::configuredSettingsOf(const DeviceInstancePlugin& device)
{
    ConfiguredSettings configured;
    configured.device = device.settings;
    configured.items.reserve(device.items.size());
    for (const ItemInstancePlugin& item : device.items)
        configured.items.append(item.settings);
    return configured;
}

HostRuntime::HostRuntime(Logger& logger) : logger_(logger)
{
    // Started here so elapsed() has a base even before the first adopt restarts it.
    simulationClock_.start();
}

HostRuntime::~HostRuntime() = default;

// Example: "/data/plant.sqlite" gives "/data/plant-itemoptions.sqlite", and "a.b.sqlite" gives
// "a.b-itemoptions.sqlite", since completeBaseName drops only the last suffix.
QString HostRuntime::itemOptionsFileFor(const QString& databaseFile)
{
    if (databaseFile.isEmpty())
        return scratch_.filePath(QStringLiteral("itemoptions.sqlite"));
    const QFileInfo info(databaseFile);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-itemoptions.sqlite");
}

bool HostRuntime::adopt(HostConfig config, QString* error)
{
    // The store opened for a new file replaces the old one only on success.
    ValueStore fresh;
    // With the same file, the open store and its values are kept and fresh is never opened or
    // swapped in.
    const bool newFile = store_.file() != config.databaseFile;
    if (newFile) {
        QString storeError;
        // Opened before any state changes, so a failure here returns with the old store and
        // configuration still in place.
        if (!fresh.open(config.databaseFile, &storeError)) {
            *error = QStringLiteral("cannot open the database %1: %2").arg(config.databaseFile, storeError);
            return false;
        }
    }
    // Only needed without a database file, because itemOptionsFileFor then places the file in the
    // scratch folder.
    if (config.databaseFile.isEmpty() && !scratch_.isValid()) {
        *error = QStringLiteral("cannot create a temporary folder for the item options");
        return false;
    }
    const QString itemOptionsFile = itemOptionsFileFor(config.databaseFile);
    QString optionsError;
    // Written before the lock is taken; a failure returns before config_ is touched.
    if (!ItemOptions::write(itemOptionsFile, config.itemOptions, &optionsError)) {
        *error = QStringLiteral("cannot write the item options to %1: %2").arg(itemOptionsFile, optionsError);
        return false;
    }
    // Copied out before config is moved into config_, which would otherwise take the values with
    // it.
    const QVector<InitialValue> initialValues = config.values;
    // From here on the store holds them; a copy per item is not kept.
    config.values.clear();
    {
        QMutexLocker lock(&mutex_);
        config_ = std::move(config);
        // Snapshots are keyed by device index in the old configuration, so they cannot be kept;
        // the rebuild takes new ones from the adopted settings.
        configured_.clear();
        indexItemNamesLocked();
        itemOptionsFile_ = itemOptionsFile;
        // A registration survives adoption: the registered plug-in's devices in the new
        // configuration are completed with the columns it gave.
        rebuildRecordsLocked();
    }
    // Pending values are flushed to the old file first, then the swap gives store_ the newly
    // opened file's contents.
    if (newFile) {
        flushValues();
        store_.swap(fresh);
    }
    // The simulation is rebuilt and its clock restarted, so elapsed time counts from this
    // adoption.
    simulation_ = Simulation(config_.simulation);
    simulationClock_.restart();
    // Runs after the swap, so initial values go into the new store and are checked against the
    // records it already has.
    storeInitialValues(initialValues);
    return true;
}

// Equal texts share one stored value: plants often start many items alike.
void HostRuntime::storeInitialValues(const QVector<InitialValue>& values)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QHash<QString, RecordValue> byText;
    for (const InitialValue& initial : values) {
        // A key that already holds a value keeps it, so a reload never overwrites a live or saved
        // value with the configured start text.
        if (store_.recordByName(initial.key))
            continue;
        auto record = byText.constFind(initial.value);
        // Example: keys a, b and c all starting at "0" share one RecordValue built on the first;
        // any of them already stored is skipped.
        if (record == byText.cend())
            record = byText.insert(initial.value, RecordValue::of({initial.value, now}));
        storeKeyRecord(initial.key, *record);
    }
}

HostConfig HostRuntime::config() const
{
    QMutexLocker lock(&mutex_);
    // Returned as a copy so callers can use it after the lock is released.
    return config_;
}

// The loaded plug-in's records are completed where they lie: the host keeps
// one copy of each item. Other devices keep their settings as configured.
void HostRuntime::rebuildRecordsLocked()
{
    const std::optional<PluginInstancePlugin> loaded = loadedPluginLocked();
    SettingsPool pool;
    for (int index = 0; index < config_.devices.size(); ++index) {
        // A device belongs to the loaded plug-in when its pluginId matches the configuration's id
        // for the registered name.
        const bool ofLoadedPlugin = loaded && config_.devices.at(index).pluginId == loaded->id;
        auto configured = configured_.find(index);
        // Devices never completed still hold their configured settings and need nothing.
        if (!ofLoadedPlugin && configured == configured_.end())
            continue;
        DeviceInstancePlugin& device = config_.devices[index];
        // The snapshot is taken before the first completion, so later registrations complete from
        // the originals, not from maps already completed.
        if (configured == configured_.end())
            configured = configured_.insert(index, configuredSettingsOf(device));
        if (ofLoadedPlugin) {
            completeDeviceLocked(device, *configured, pool);
            continue;
        }
        // A device completed earlier but no longer of the loaded plug-in, say after a registration
        // under another name, gets its configured settings back and its snapshot dropped.
        device.settings = configured->device;
        for (int item = 0; item < device.items.size(); ++item)
            device.items[item].settings = configured->items.at(item);
        configured_.erase(configured);
    }
}

void HostRuntime::completeDeviceLocked(DeviceInstancePlugin& device, const ConfiguredSettings& configured,
                                       SettingsPool& pool) const
{
    // A new ItemCompletion per device because completion takes the device name; the pool is shared
    // across all devices of one rebuild.
    device.settings = completedDeviceSettings(configured.device, columns_);
    ItemCompletion completion(device.name, columns_, pool);
    for (int item = 0; item < device.items.size(); ++item)
        device.items[item].settings = completion.completed(configured.items.at(item));
}

// Every value stored under a key also goes to the items of that name; the
// index keeps that from walking all items per value.
void HostRuntime::indexItemNamesLocked()
{
    itemKeysByName_.clear();
    int items = 0;
    for (const DeviceInstancePlugin& device : qAsConst(config_.devices))
        items += device.items.size();
    itemKeysByName_.reserve(items);
    for (const DeviceInstancePlugin& device : qAsConst(config_.devices)) {
        for (const ItemInstancePlugin& item : device.items)
            itemKeysByName_.insert(item.name, {device.pluginId, device.id, item.id});
    }
}

// Returns the configured entry for the registered name, with its version replaced by the
// registered one; nullopt before registration or when no configured plug-in has that name.
std::optional<PluginInstancePlugin> HostRuntime::loadedPluginLocked() const
{
    if (registeredName_.isEmpty())
        return std::nullopt;
    const PluginInstancePlugin* plugin = config_.pluginByName(registeredName_);
    if (!plugin)
        return std::nullopt;
    PluginInstancePlugin loaded = *plugin;
    loaded.version = registeredVersion_;
    return loaded;
}

std::optional<PluginInstancePlugin> HostRuntime::loadedPlugin() const
{
    QMutexLocker lock(&mutex_);
    return loadedPluginLocked();
}

QString HostRuntime::registeredName() const
{
    QMutexLocker lock(&mutex_);
    return registeredName_;
}

RegisteredColumns HostRuntime::registeredColumns() const
{
    QMutexLocker lock(&mutex_);
    return columns_;
}

// Copies, so callers may keep them; empty when no plug-in is loaded.
QList<DeviceInstancePlugin> HostRuntime::loadedPluginDevices() const
{
    QMutexLocker lock(&mutex_);
    QList<DeviceInstancePlugin> devices;
    const std::optional<PluginInstancePlugin> loaded = loadedPluginLocked();
    if (!loaded)
        return devices;
    for (const DeviceInstancePlugin& device : config_.devices) {
        if (device.pluginId == loaded->id)
            devices.append(device);
    }
    return devices;
}

// Linear search by id; the pointer is valid only while mutex_ is held and config_ unchanged.
const DeviceInstancePlugin* HostRuntime::deviceLocked(int deviceId) const
{
    for (const DeviceInstancePlugin& device : config_.devices) {
        if (device.id == deviceId)
            return &device;
    }
    return nullptr;
}

std::optional<DeviceInstancePlugin> HostRuntime::device(int deviceId) const
{
    QMutexLocker lock(&mutex_);
    const DeviceInstancePlugin* device = deviceLocked(deviceId);
    return device ? std::optional<DeviceInstancePlugin>(*device) : std::nullopt;
}

std::optional<PluginInstancePlugin> HostRuntime::plugin(int pluginId) const
{
    QMutexLocker lock(&mutex_);
    const PluginInstancePlugin* plugin = config_.pluginById(pluginId);
    return plugin ? std::optional<PluginInstancePlugin>(*plugin) : std::nullopt;
}

QString HostRuntime::deviceNameLocked(int deviceId) const
{
    const DeviceInstancePlugin* device = deviceLocked(deviceId);
    return device ? device->name : QString();
}

std::optional<StoredValue> HostRuntime::currentValue(int pluginId, int deviceId, const ItemInstancePlugin& item) const
{
    // Falls back to the item's name when nothing is stored under its ids.
    if (std::optional<StoredValue> value = store_.byIds({pluginId, deviceId, item.id}))
        return value;
    return store_.byName(item.name);
}

std::optional<RecordValue> HostRuntime::currentRecordValue(int pluginId, int deviceId,
                                                           const ItemInstancePlugin& item) const
{
    if (std::optional<RecordValue> value = store_.recordByIds({pluginId, deviceId, item.id}))
        return value;
    return store_.recordByName(item.name);
}

void HostRuntime::storeItemValue(int pluginId, int deviceId, const ItemInstancePlugin& item, const StoredValue& value)
{
    storeItemValue(pluginId, deviceId, item, RecordValue::of(value));
}

void HostRuntime::storeItemValue(int pluginId, int deviceId, const ItemInstancePlugin& item, const RecordValue& value)
{
    // Written under both ids and name so both kinds of look-up agree; other items sharing the name
    // are not updated here, unlike in storeKeyRecord.
    store_.setByIds({pluginId, deviceId, item.id}, value);
    store_.setByName(item.name, value);
}

void HostRuntime::storeKeyValue(const QString& key, const StoredValue& value)
{
    storeKeyRecord(key, RecordValue::of(value));
}

void HostRuntime::storeKeyRecord(const QString& key, const RecordValue& record)
{
    // Matches are collected under mutex_ and written after it is released, so store writes never
    // run while the configuration lock is held.
    QVarLengthArray<ItemKey, 4> namedItems;
    QString storedKey = key;
    {
        QMutexLocker lock(&mutex_);
        auto it = itemKeysByName_.constFind(key);
        // The item's own name text, so the store keeps no second copy of it.
        if (it != itemKeysByName_.cend())
            storedKey = it.key();
        // constFind returns the first entry for the key and equal keys follow it, so the loop
        // stops at the first other key. Example: two devices each with an item "temp" yield two
        // ItemKeys, giving one name entry and two id entries in the store.
        for (; it != itemKeysByName_.cend() && it.key() == key; ++it)
            namedItems.append(*it);
    }
    store_.setByName(storedKey, record);
    for (const ItemKey& itemKey : qAsConst(namedItems))
        store_.setByIds(itemKey, record);
}

void HostRuntime::advanceSimulation()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The milliseconds since adoption drive the simulation; every value it emits in this call gets
    // the same timestamp and goes to all items of its key.
    simulation_.advance(simulationClock_.elapsed(), [&](const QString& key, const QString& value) {
        storeKeyValue(key, {value, now});
    });
}

bool HostRuntime::flushValues()
{
    QString error;
    if (store_.flush(&error)) {
        if (!lastFlushError_.isEmpty())
            log(LogLevel::Info, QStringLiteral("values are saved to the database again"));
        lastFlushError_.clear();
        return true;
    }
    // An error is logged only when its text differs from the last one, and recovery is logged
    // once. Example: "disk full" twice logs one error line; a later success logs one info line.
    if (error != lastFlushError_)
        log(LogLevel::Error, QStringLiteral("cannot save values to the database: %1").arg(error));
    lastFlushError_ = error;
    return false;
}

PluginInstancePlugin HostRuntime::registerPlugin(const QString& name, unsigned version,
                                                 const QList<DatabaseColumnStructure>&,
                                                 const QList<DatabaseColumnStructure>& items,
                                                 const QList<DatabaseColumnStructure>& devices,
                                                 const QList<DatabaseColumnStructure>& files)
{
    QMutexLocker lock(&mutex_);
    registeredName_ = name;
    registeredVersion_ = version;
    // Stored before the rebuild, which completes the loaded plug-in's devices with these columns.
    columns_ = {devices, items, files};
    rebuildRecordsLocked();
    PluginInstancePlugin self;
    self.name = name;
    self.version = version;
    if (const std::optional<PluginInstancePlugin> loaded = loadedPluginLocked())
        self = *loaded;
    self.itemStructure = items;
    self.deviceStructure = devices;
    self.fileStructure = files;
    return self;
}

void HostRuntime::log(LogLevel level, const QString& text)
{
    logger_.log(level, text);
}

bool HostRuntime::logsLevel(LogLevel level)
{
    return logger_.wants(level);
}

QString HostRuntime::getSetting(const QString& key)
{
    QMutexLocker lock(&mutex_);
    return config_.settings.value(key);
}

QList<FileInstancePlugin> HostRuntime::getPluginFiles(const QString& pluginName)
{
    QMutexLocker lock(&mutex_);
    QList<FileInstancePlugin> files;
    const PluginInstancePlugin* plugin = config_.pluginByName(pluginName);
    if (!plugin)
        return files;
    // Only the loaded plug-in's files are completed, freshly at each call; other plug-ins' files
    // come back as configured, and an unknown name gives an empty list.
    const bool ofLoadedPlugin = pluginName == registeredName_;
    for (const PluginFile& file : qAsConst(config_.files)) {
        if (file.pluginId == plugin->id)
            files.append(ofLoadedPlugin ? completeFile(file.record, columns_) : file.record);
    }
    return files;
}

bool HostRuntime::getDeviceById(int deviceId, int pluginId, DeviceInstancePlugin* device)
{
    QMutexLocker lock(&mutex_);
    const DeviceInstancePlugin* found = deviceLocked(deviceId);
    // Also false when the device exists but belongs to another plug-in; *device is left untouched
    // in both cases.
    if (!found || found->pluginId != pluginId)
        return false;
    *device = *found;
    return true;
}

QList<PluginInstancePlugin> HostRuntime::getAllPlugins()
{
    QMutexLocker lock(&mutex_);
    return config_.plugins;
}

bool HostRuntime::getDataValue(int pluginId, int deviceId, int itemId, DataValue* value)
{
    // No mutex_ here: the store guards itself, and *value is left unchanged when nothing is
    // stored.
    const std::optional<RecordValue> stored = store_.recordByIds({pluginId, deviceId, itemId});
    if (!stored)
        return false;
    fillDataValue(*stored, value);
    return true;
}

bool HostRuntime::getDataValue(const QString& key, DataValue* value)
{
    const std::optional<RecordValue> stored = store_.recordByName(key);
    if (!stored)
        return false;
    fillDataValue(*stored, value);
    return true;
}

quint64 HostRuntime::valueChangeCount()
{
    return store_.changeCount();
}

bool HostRuntime::setDataValue(int deviceId, int itemId, const DataValue& value)
{
    int pluginId = 0;
    ItemInstancePlugin item;
    {
        QMutexLocker lock(&mutex_);
        const DeviceInstancePlugin* device = deviceLocked(deviceId);
        // The item is copied under the lock and stored after releasing it, keeping store writes
        // outside mutex_.
        const ItemInstancePlugin* found = device ? findItem(*device, itemId) : nullptr;
        if (!found) {
            logger_.log(LogLevel::Debug,
                        QStringLiteral("value for unknown item %1 of device %2 not stored").arg(itemId).arg(deviceId));
            return false;
        }
        pluginId = device->pluginId;
        item = *found;
    }
    // A valid time is converted to UTC; an invalid one is replaced by the current time.
    const QDateTime time = value.time.isValid() ? value.time.toUTC() : QDateTime::currentDateTimeUtc();
    storeItemValue(pluginId, deviceId, item, {value.values.value(valueKey), time});
    return true;
}

QString HostRuntime::decodeUidVariables(const QString& expression, QString* missing)
{
    // Placeholders resolve by name in the store with no instance name; unresolved names are
    // reported through missing.
    return Placeholders::expand(
        expression, [&](const QString& key) { return store_.byName(key); }, std::nullopt, missing);
}

QString HostRuntime::replaceEncodingsWithValues(const QString& text, const DeviceInstancePlugin* device,
                                                const DataItem* context)
{
    std::optional<QString> instanceName;
    {
        QMutexLocker lock(&mutex_);
        // The context item's device name wins when it is non-empty, otherwise the given device's
        // name is used, otherwise there is none.
        const QString contextDevice = context ? deviceNameLocked(context->item.deviceId) : QString();
        if (!contextDevice.isEmpty())
            instanceName = contextDevice;
        else if (device)
            instanceName = device->name;
    }
    return Placeholders::expand(
        text, [&](const QString& key) { return store_.byName(key); }, instanceName, nullptr);
}

bool HostRuntime::isUserLoginValid(const QString& userName, const QString& password)
{
    QString hash;
    {
        QMutexLocker lock(&mutex_);
        // The loop does not stop at a match, so with duplicate names the last matching account's
        // hash is used.
        for (const UserAccount& user : qAsConst(config_.users)) {
            if (user.name == userName)
                hash = user.passwordHash;
        }
    }
    bool accepted = false;
    // An unknown user, or one with an empty hash, is rejected after
    // PasswordHash::spendVerificationTime, so both branches go through a password computation.
    if (hash.isEmpty())
        PasswordHash::spendVerificationTime(password);
    else
        accepted = PasswordHash::verify(password, hash);
    // Names are passed through quotedLogText; success is logged at debug, rejection at info.
    if (accepted)
        logger_.log(LogLevel::Debug, QStringLiteral("user %1 logged in").arg(quotedLogText(userName)));
    else
        logger_.log(LogLevel::Info, QStringLiteral("login of user %1 rejected").arg(quotedLogText(userName)));
    return accepted;
}

QString HostRuntime::databaseFile()
{
    QMutexLocker lock(&mutex_);
    return config_.databaseFile;
}

QMap<QString, QString> HostRuntime::attachedDatabases()
{
    QMutexLocker lock(&mutex_);
    // One entry, mapping the schema name to the item options file of the last adoption.
    return {{ItemOptions::schemaName, itemOptionsFile_}};
}
