// The host's side of every service call.
//
// A plug-in default-constructs its PluginInterface, so every instance reaches
// the host through one process-wide backend: the host program installs its
// own, tests install a fake. Calls arrive from the host's cycle thread and from
// every server thread at once; implementations must be thread-safe.
#pragma once

#include "records.h"

#include <QStringList>

class HostBackend {
public:
    virtual ~HostBackend() = default;

    // Installs the backend for the whole process (null: no host). The caller
    // keeps ownership and must keep it alive while plug-ins may call.
    static void install(HostBackend* backend);
    static HostBackend* current();

    // Registration: returns the plug-in's own record (id and version filled).
    virtual PluginInstancePlugin registerPlugin(const QString& name, unsigned version,
                                                const QList<DatabaseColumnStructure>& data,
                                                const QList<DatabaseColumnStructure>& items,
                                                const QList<DatabaseColumnStructure>& devices,
                                                const QList<DatabaseColumnStructure>& files) = 0;

    enum class LogLevel { Debug, Info, Warning, Error };
    virtual void log(LogLevel level, const QString& text) = 0;
    // Whether log() would write a line of this level: lets a caller skip
    // formatting lines that would be dropped. A backend without a threshold
    // writes everything.
    virtual bool logsLevel(LogLevel) { return true; }

    virtual QString getSetting(const QString& key) = 0;
    virtual QList<FileInstancePlugin> getPluginFiles(const QString& pluginName) = 0;
    virtual bool getDeviceById(int deviceId, int pluginId, DeviceInstancePlugin* device) = 0;
    virtual QList<PluginInstancePlugin> getAllPlugins() = 0;
    virtual bool getDataValue(int pluginId, int deviceId, int itemId, DataValue* value) = 0;
    virtual bool getDataValue(const QString& key, DataValue* value) = 0;
    // A count that grows whenever any stored value changes; equal counts mean
    // that every getDataValue answers as before. 0: the backend keeps no
    // count, and every answer must be asked for.
    virtual quint64 valueChangeCount() { return 0; }
    virtual bool setDataValue(int deviceId, int itemId, const DataValue& value) = 0;
    virtual QString decodeUidVariables(const QString& expression, QString* missing) = 0;
    virtual QString replaceEncodingsWithValues(const QString& text, const DeviceInstancePlugin* device,
                                               const DataItem* context) = 0;
    virtual bool isUserLoginValid(const QString& userName, const QString& password) = 0;

    // SQLite file that Database connections open (empty: a private in-memory
    // database), and further files attached to it, by schema name.
    virtual QString databaseFile() = 0;
    virtual QMap<QString, QString> attachedDatabases() = 0;
};
