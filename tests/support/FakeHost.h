// An in-memory host for tests: each test states what the host answers and
// reads back what the plug-in called. Installs itself as the process-wide
// backend for its lifetime. All members are guarded by one mutex, because
// server threads call in while the test thread inspects.
#pragma once

#include "host/HostBackend.h"

#include <QMutex>

#include <functional>
#include <tuple>

class FakeHost : public HostBackend {
public:
    FakeHost();
    ~FakeHost() override;

    struct LogLine {
        LogLevel level;
        QString text;
    };
    struct StoredValue {
        int deviceId;
        int itemId;
        DataValue value;
    };

    // --- what the host answers (set by the test) ---
    void setSetting(const QString& key, const QString& value);
    void setFiles(const QList<FileInstancePlugin>& files);
    void addDevice(int pluginId, const DeviceInstancePlugin& device);
    void setPlugins(const QList<PluginInstancePlugin>& plugins);
    // A value under a text key (an item's name) and, when ids are given, under its keys.
    void setValue(const QString& key, const QString& text, const QDateTime& time = QDateTime::currentDateTimeUtc());
    void setValueByIds(int pluginId, int deviceId, int itemId, const QString& text,
                       const QDateTime& time = QDateTime::currentDateTimeUtc());
    void removeValue(const QString& key);
    void addUser(const QString& name, const QString& password);
    void setSetDataValueResult(bool accepted);
    void setDatabase(const QString& file, const QMap<QString, QString>& attached = {});
    // Placeholder text for %INSTANCE.NAME% in replaceEncodingsWithValues.
    void setInstanceName(const QString& name);
    // Counts value changes like a real host store (valueChangeCount stays 0,
    // "not counted", until this is called).
    void countValueChanges();
    // Lines below this level are reported as not wanted (all are wanted by default).
    void setLogThreshold(LogLevel level);
    // Overrides the default placeholder handling.
    std::function<QString(const QString&, QString*)> decodeOverride;
    std::function<QString(const QString&)> replaceOverride;

    // --- what the plug-in called (read by the test) ---
    QList<LogLine> logs() const;
    QStringList logTexts(LogLevel level) const;
    bool hasLog(LogLevel level, const QString& text) const;        // exact line
    bool hasLogContaining(LogLevel level, const QString& part) const;
    void clearLogs();
    QList<StoredValue> storedValues() const;
    QList<QStringList> loginAttempts() const;  // {user, password}
    int valueLookups() const;                  // getDataValue calls by key
    PluginInstancePlugin registered() const;
    QList<DatabaseColumnStructure> registeredData, registeredItems, registeredDevices, registeredFiles;

    // --- HostBackend ---
    PluginInstancePlugin registerPlugin(const QString& name, unsigned version, const QList<DatabaseColumnStructure>& data,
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

    // The plug-in's own record as registerPlugin returns it (id 1, version 26 unless changed).
    PluginInstancePlugin self;

private:
    QString decodeLocked(const QString& expression, QString* missing) const;

    mutable QMutex mutex_;
    QMap<QString, QString> settings_;
    QList<FileInstancePlugin> files_;
    QMap<std::pair<int, int>, DeviceInstancePlugin> devices_;
    QList<PluginInstancePlugin> plugins_;
    QMap<QString, DataValue> valuesByKey_;
    QMap<std::tuple<int, int, int>, DataValue> valuesByIds_;
    QMap<QString, QString> users_;
    bool setDataValueResult_ = true;
    QString databaseFile_;
    QMap<QString, QString> attached_;
    QString instanceName_ = QStringLiteral("Device");
    QList<LogLine> logs_;
    QList<StoredValue> stored_;
    QList<QStringList> loginAttempts_;
    PluginInstancePlugin registered_;
    quint64 changeCount_ = 0;
    int valueLookups_ = 0;
    LogLevel logThreshold_ = LogLevel::Debug;
};
