#include "FakeHost.h"

#include <QRegularExpression>

// The identity in self is what registerPlugin hands back, whatever name and version the plug-in
// registers with.
FakeHost::FakeHost()
{
    self.id = 1;
    self.name = QStringLiteral("opc_ua_server");
    self.version = 26;
    HostBackend::install(this);
}

// Uninstalls unconditionally, so two overlapping FakeHost objects leave no backend once either is
// destroyed.
FakeHost::~FakeHost()
{
    HostBackend::install(nullptr);
}

void FakeHost::setSetting(const QString& key, const QString& value)
{
    QMutexLocker lock(&mutex_);
    settings_[key] = value;
}

void FakeHost::setFiles(const QList<FileInstancePlugin>& files)
{
    QMutexLocker lock(&mutex_);
    files_ = files;
}

void FakeHost::addDevice(int pluginId, const DeviceInstancePlugin& device)
{
    QMutexLocker lock(&mutex_);
    devices_[{device.id, pluginId}] = device;
}

void FakeHost::setPlugins(const QList<PluginInstancePlugin>& plugins)
{
    QMutexLocker lock(&mutex_);
    plugins_ = plugins;
}

void FakeHost::setValue(const QString& key, const QString& text, const QDateTime& time)
{
    QMutexLocker lock(&mutex_);
    DataValue value;
    value.values[QStringLiteral("value")] = text;
    value.time = time;
    valuesByKey_[key] = value;
    // changeCount_ stays 0 until countValueChanges is called, so changes made before that are
    // never counted.
    if (changeCount_)
        ++changeCount_;
}

void FakeHost::setValueByIds(int pluginId, int deviceId, int itemId, const QString& text, const QDateTime& time)
{
    QMutexLocker lock(&mutex_);
    DataValue value;
    value.values[QStringLiteral("value")] = text;
    value.time = time;
    valuesByIds_[{pluginId, deviceId, itemId}] = value;
    if (changeCount_)
        ++changeCount_;
}

void FakeHost::removeValue(const QString& key)
{
    QMutexLocker lock(&mutex_);
    valuesByKey_.remove(key);
    if (changeCount_)
        ++changeCount_;
}

// Starts counting at 1 rather than 0, so valueChangeCount is nonzero from here on; after two
// setValue calls it reads 3.
void FakeHost::countValueChanges()
{
    QMutexLocker lock(&mutex_);
    changeCount_ = 1;
}

void FakeHost::setLogThreshold(LogLevel level)
{
    QMutexLocker lock(&mutex_);
    logThreshold_ = level;
}

int FakeHost::valueLookups() const
{
    QMutexLocker lock(&mutex_);
    return valueLookups_;
}

void FakeHost::addUser(const QString& name, const QString& password)
{
    QMutexLocker lock(&mutex_);
    users_[name] = password;
}

void FakeHost::setSetDataValueResult(bool accepted)
{
    QMutexLocker lock(&mutex_);
    setDataValueResult_ = accepted;
}

void FakeHost::setDatabase(const QString& file, const QMap<QString, QString>& attached)
{
    QMutexLocker lock(&mutex_);
    databaseFile_ = file;
    attached_ = attached;
}

void FakeHost::setInstanceName(const QString& name)
{
    QMutexLocker lock(&mutex_);
    instanceName_ = name;
}

QList<FakeHost::LogLine> FakeHost::logs() const
{
    QMutexLocker lock(&mutex_);
    return logs_;
}

QStringList FakeHost::logTexts(LogLevel level) const
{
    QMutexLocker lock(&mutex_);
    QStringList texts;
    for (const LogLine& line : logs_) {
        if (line.level == level)
            texts.append(line.text);
    }
    return texts;
}

// No lock here because logTexts takes the mutex itself, and taking it twice would deadlock.
bool FakeHost::hasLog(LogLevel level, const QString& text) const
{
    return logTexts(level).contains(text);
}

bool FakeHost::hasLogContaining(LogLevel level, const QString& part) const
{
    for (const QString& text : logTexts(level)) {
        if (text.contains(part))
            return true;
    }
    return false;
}

void FakeHost::clearLogs()
{
    QMutexLocker lock(&mutex_);
    logs_.clear();
}

QList<FakeHost::StoredValue> FakeHost::storedValues() const
{
    QMutexLocker lock(&mutex_);
    return stored_;
}

QList<QStringList> FakeHost::loginAttempts() const
{
    QMutexLocker lock(&mutex_);
    return loginAttempts_;
}

PluginInstancePlugin FakeHost::registered() const
{
    QMutexLocker lock(&mutex_);
    return registered_;
}

// Stores what the plug-in declared in registered_ and the column lists, but returns the fixed
// identity from self, not registered_.
PluginInstancePlugin FakeHost::registerPlugin(const QString& name, unsigned version,
                                              const QList<DatabaseColumnStructure>& data,
                                              const QList<DatabaseColumnStructure>& items,
                                              const QList<DatabaseColumnStructure>& devices,
                                              const QList<DatabaseColumnStructure>& files)
{
    QMutexLocker lock(&mutex_);
    registered_.name = name;
    registered_.version = version;
    registeredData = data;
    registeredItems = items;
    registeredDevices = devices;
    registeredFiles = files;
    return self;
}

void FakeHost::log(LogLevel level, const QString& text)
{
    QMutexLocker lock(&mutex_);
    logs_.append({level, text});
}

// A level is logged when its numeric value is at least the threshold's.
bool FakeHost::logsLevel(LogLevel level)
{
    QMutexLocker lock(&mutex_);
    return static_cast<int>(level) >= static_cast<int>(logThreshold_);
}

quint64 FakeHost::valueChangeCount()
{
    QMutexLocker lock(&mutex_);
    return changeCount_;
}

QString FakeHost::getSetting(const QString& key)
{
    QMutexLocker lock(&mutex_);
    return settings_.value(key);
}

QList<FileInstancePlugin> FakeHost::getPluginFiles(const QString&)
{
    QMutexLocker lock(&mutex_);
    return files_;
}

// The map key puts the device id first, matching addDevice, which keys by device.id and the given
// plugin id.
bool FakeHost::getDeviceById(int deviceId, int pluginId, DeviceInstancePlugin* device)
{
    QMutexLocker lock(&mutex_);
    auto it = devices_.constFind({deviceId, pluginId});
    if (it == devices_.cend())
        return false;
    *device = it.value();
    return true;
}

QList<PluginInstancePlugin> FakeHost::getAllPlugins()
{
    QMutexLocker lock(&mutex_);
    return plugins_;
}

bool FakeHost::getDataValue(int pluginId, int deviceId, int itemId, DataValue* value)
{
    QMutexLocker lock(&mutex_);
    auto it = valuesByIds_.constFind({pluginId, deviceId, itemId});
    if (it == valuesByIds_.cend())
        return false;
    value->values = it->values;
    value->time = it->time;
    return true;
}

// Only lookups by key are counted in valueLookups_; the id-based overload leaves the counter
// alone.
bool FakeHost::getDataValue(const QString& key, DataValue* value)
{
    QMutexLocker lock(&mutex_);
    ++valueLookups_;
    auto it = valuesByKey_.constFind(key);
    if (it == valuesByKey_.cend())
        return false;
    value->values = it->values;
    value->time = it->time;
    return true;
}

// Every call is recorded in stored_, even a rejected one; only an accepted value becomes readable
// again through both getDataValue overloads.
bool FakeHost::setDataValue(int deviceId, int itemId, const DataValue& value)
{
    QMutexLocker lock(&mutex_);
    stored_.append({deviceId, itemId, value});
    if (setDataValueResult_) {
        valuesByKey_[value.item.name] = value;
        valuesByIds_[{value.plugin.id, deviceId, itemId}] = value;
    }
    return setDataValueResult_;
}

// Replaces each %name% placeholder with the stored text value of that key, keeping the text around
// it. With key X holding 5, "a%X%b" gives "a5b". Caller must hold mutex_.
QString FakeHost::decodeLocked(const QString& expression, QString* missing) const
{
    // A placeholder cannot contain % or ;, so "%a;b%" passes through unreplaced.
    static const QRegularExpression placeholder(QStringLiteral("%([^%;]+)%"));
    static const QString epochSuffix = QStringLiteral(".EPOCH_TIME_MS");
    QString out;
    int last = 0;
    auto it = placeholder.globalMatch(expression);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += expression.mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        QString key = match.captured(1);
        // INSTANCE.NAME is never looked up among stored values and always succeeds, even when
        // instanceName_ is empty.
        if (key == QLatin1String("INSTANCE.NAME")) {
            out += instanceName_;
            continue;
        }
        // A key ending in .EPOCH_TIME_MS yields the value's time in milliseconds since the epoch
        // instead of its text.
        const bool wantsTime = key.endsWith(epochSuffix);
        if (wantsTime)
            key.chop(epochSuffix.size());
        auto found = valuesByKey_.constFind(key);
        if (found == valuesByKey_.cend()) {
            // A missing key is dropped from the output and its full placeholder name, suffix
            // included, is appended to missing, comma-separated: "%A%-%B%" with neither key stored
            // gives "-" and "A, B".
            if (missing)
                *missing += (missing->isEmpty() ? QString() : QStringLiteral(", ")) + match.captured(1);
            continue;
        }
        out += wantsTime ? QString::number(found->time.toMSecsSinceEpoch())
                         : found->values.value(QStringLiteral("value"));
    }
    // Appends whatever follows the last placeholder, or the whole expression when there is none.
    out += expression.mid(last);
    return out;
}

QString FakeHost::decodeUidVariables(const QString& expression, QString* missing)
{
    // The override runs without the mutex, so it may call back into this object.
    if (decodeOverride)
        return decodeOverride(expression, missing);
    QMutexLocker lock(&mutex_);
    return decodeLocked(expression, missing);
}

QString FakeHost::replaceEncodingsWithValues(const QString& text, const DeviceInstancePlugin*, const DataItem*)
{
    if (replaceOverride)
        return replaceOverride(text);
    QMutexLocker lock(&mutex_);
    // Missing names are collected only because decodeLocked needs somewhere to put them; they are
    // then discarded.
    QString missing;
    return decodeLocked(text, &missing);
}

bool FakeHost::isUserLoginValid(const QString& userName, const QString& password)
{
    QMutexLocker lock(&mutex_);
    // Every attempt is recorded, including failed ones and unknown users, before the check.
    loginAttempts_.append({userName, password});
    auto it = users_.constFind(userName);
    return it != users_.cend() && it.value() == password;
}

QString FakeHost::databaseFile()
{
    QMutexLocker lock(&mutex_);
    return databaseFile_;
}

QMap<QString, QString> FakeHost::attachedDatabases()
{
    QMutexLocker lock(&mutex_);
    return attached_;
}
