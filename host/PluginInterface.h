// The host's services object as a plug-in sees it. It begins with the
// plug-in's own record, whose id and version are read directly; they are
// filled by initPlugin. Every call forwards to the installed HostBackend and
// answers "nothing" (false, empty) when no backend is installed.
#pragma once

#include "records.h"

class PluginInterface : public PluginInstancePlugin {
public:
    bool initPlugin(const QString& name, unsigned version, const QList<DatabaseColumnStructure>& data,
                    const QList<DatabaseColumnStructure>& items, const QList<DatabaseColumnStructure>& devices,
                    const QList<DatabaseColumnStructure>& files, bool hasDevices, bool hasEvents, bool hasFiles,
                    int timeoutSeconds);

    void logDebug(const QString& text);
    void logInfo(const QString& text);
    void logWarning(const QString& text);
    void logError(const QString& text);
    // Whether the host writes debug lines at all; when it does not, a caller
    // need not build them.
    bool isDebugLogged();

    QString getSetting(const QString& key);
    QList<FileInstancePlugin> getPluginFiles(const QString& pluginName, bool withSettings = true,
                                             bool withContent = false);
    bool getDeviceById(int deviceId, int pluginId, DeviceInstancePlugin* device);
    QList<PluginInstancePlugin> getAllPlugins();
    bool getDataValue(int pluginId, int deviceId, int itemId, DataValue* value);
    bool getDataValue(const QString& key, DataValue* value);
    // Grows whenever a value at the host changes; 0 when the host keeps no
    // count. While it stays the same, getDataValue answers as before.
    quint64 getDataValueChangeCount();
    bool setDataValue(int deviceId, int itemId, const DataValue& value);
    // Replaces %KEY% placeholders; names every key it could not find in *missing.
    QString decodeUidVariables(const QString& expression, QString* missing, bool withTimestamps);
    QString replaceEncodingsWithValues(const QString& text, QString* ignored, DeviceInstancePlugin* device,
                                       DataItem* context);
    bool isUserLoginValid(const QString& userName, const QString& password);
};
