/*
 * Runs the plug-in's init against a throwaway host runtime to learn its registered columns, then
 * checks the configured settings against them. The runtime must be installed as the host backend
 * before the plug-in loads and initialises. Once adopt succeeds, every path uninstalls the runtime
 * before returning. The settings are checked against the caller's config, which differs from the
 * adopted copy only in databaseFile.
 */
#include "runner/PluginCheck.h"

#include "runner/HostRuntime.h"
#include "runner/Logger.h"
#include "runner/PluginHost.h"
#include "runner/SettingsCheck.h"

QStringList checkSettingsWithPlugin(const HostConfig& config, const QString& pluginPath)
{
    // Nothing is written: no database, and the plug-in's log goes nowhere.
    HostConfig checked = config;
    checked.databaseFile.clear();
    Logger silent([](const QString&) {});
    HostRuntime runtime(silent);
    QString error;
    // A failed adopt returns before the backend is installed, so there is nothing to undo.
    if (!runtime.adopt(checked, &error))
        return {error};
    HostBackend::install(&runtime);
    PluginHost pluginHost;
    QStringList faults;
    if (!pluginHost.load(pluginPath, &error) || !pluginHost.init(runtime, &error))
        faults.append(error);
    else
        faults = checkPluginSettings(config, runtime.loadedPlugin()->id, runtime.registeredColumns());
    HostBackend::install(nullptr);
    return faults;
}
