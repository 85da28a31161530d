/*
 * Forwards each service call to whatever backend is installed at the moment of the call, reading
 * it anew every time. With no backend, each call answers false, an empty result or its input text
 * unchanged. Parameters the backend does not take, such as the flags, the timeout and the ignored
 * pointer, are dropped here. The plug-in record's id and version stay zero until initPlugin
 * succeeds.
 */
#include "PluginInterface.h"

#include "HostBackend.h"

bool PluginInterface::initPlugin(const QString& name, unsigned version, const QList<DatabaseColumnStructure>& data,
                                 const QList<DatabaseColumnStructure>& items,
                                 const QList<DatabaseColumnStructure>& devices,
                                 const QList<DatabaseColumnStructure>& files, bool, bool, bool, int)
{
    HostBackend* host = HostBackend::current();
    if (!host)
        return false;
    // Only the PluginInstancePlugin base part of this object is overwritten with the host's
    // record, so later reads of id and version see the host's numbers.
    static_cast<PluginInstancePlugin&>(*this) = host->registerPlugin(name, version, data, items, devices, files);
    return true;
}

namespace {
void forwardLog(HostBackend::LogLevel level, const QString& text)
{
    // Without a backend the line is dropped silently.
    if (HostBackend* host = HostBackend::current())
        host->log(level, text);
}
}  // namespace

void PluginInterface::logDebug(const QString& text) { forwardLog(HostBackend::LogLevel::Debug, text); }
void PluginInterface::logInfo(const QString& text) { forwardLog(HostBackend::LogLevel::Info, text); }
void PluginInterface::logWarning(const QString& text) { forwardLog(HostBackend::LogLevel::Warning, text); }
void PluginInterface::logError(const QString& text) { forwardLog(HostBackend::LogLevel::Error, text); }

bool PluginInterface::isDebugLogged()
{
    HostBackend* host = HostBackend::current();
    // Answers false when no backend is installed, so callers skip building debug lines that nobody
    // would write.
    return host && host->logsLevel(HostBackend::LogLevel::Debug);
}

QString PluginInterface::getSetting(const QString& key)
{
    HostBackend* host = HostBackend::current();
    return host ? host->getSetting(key) : QString();
}

QList<FileInstancePlugin> PluginInterface::getPluginFiles(const QString& pluginName, bool, bool)
{
    HostBackend* host = HostBackend::current();
    return host ? host->getPluginFiles(pluginName) : QList<FileInstancePlugin>();
}

bool PluginInterface::getDeviceById(int deviceId, int pluginId, DeviceInstancePlugin* device)
{
    HostBackend* host = HostBackend::current();
    // A null out-pointer answers false without asking the host.
    return host && device && host->getDeviceById(deviceId, pluginId, device);
}

QList<PluginInstancePlugin> PluginInterface::getAllPlugins()
{
    HostBackend* host = HostBackend::current();
    return host ? host->getAllPlugins() : QList<PluginInstancePlugin>();
}

bool PluginInterface::getDataValue(int pluginId, int deviceId, int itemId, DataValue* value)
{
    HostBackend* host = HostBackend::current();
    return host && value && host->getDataValue(pluginId, deviceId, itemId, value);
}

bool PluginInterface::getDataValue(const QString& key, DataValue* value)
{
    HostBackend* host = HostBackend::current();
    return host && value && host->getDataValue(key, value);
}

quint64 PluginInterface::getDataValueChangeCount()
{
    HostBackend* host = HostBackend::current();
    // Without a backend this is 0 as well, meaning every value must be asked for.
    return host ? host->valueChangeCount() : 0;
}

bool PluginInterface::setDataValue(int deviceId, int itemId, const DataValue& value)
{
    HostBackend* host = HostBackend::current();
    return host && host->setDataValue(deviceId, itemId, value);
}

QString PluginInterface::decodeUidVariables(const QString& expression, QString* missing, bool)
{
    HostBackend* host = HostBackend::current();
    QString unused;
    // The backend always gets a usable missing pointer: a null from the caller is replaced by a
    // local string that is then discarded. Without a backend the expression comes back unchanged,
    // and *missing is left untouched.
    return host ? host->decodeUidVariables(expression, missing ? missing : &unused) : expression;
}

QString PluginInterface::replaceEncodingsWithValues(const QString& text, QString*, DeviceInstancePlugin* device,
                                                    DataItem* context)
{
    HostBackend* host = HostBackend::current();
    return host ? host->replaceEncodingsWithValues(text, device, context) : text;
}

bool PluginInterface::isUserLoginValid(const QString& userName, const QString& password)
{
    HostBackend* host = HostBackend::current();
    return host && host->isUserLoginValid(userName, password);
}
