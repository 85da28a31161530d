/*
 * Loads the plug-in library, casts its root object to ZELInterface and runs its init. It then
 * confirms through the runtime that init registered under a name that matches a configured
 * plug-in. load must succeed first; otherwise init reports that no plug-in is loaded.
 */
#include "runner/PluginHost.h"

#include "runner/HostRuntime.h"

#include <QFileInfo>

bool PluginHost::load(const QString& path, QString* error)
{
    // absoluteFilePath resolves a relative path against the current directory before the loader
    // sees it.
    loader_.setFileName(QFileInfo(path).absoluteFilePath());
    QObject* instance = loader_.instance();
    if (!instance) {
        *error = QStringLiteral("cannot load the plug-in %1: %2").arg(path, loader_.errorString());
        return false;
    }
    plugin_ = qobject_cast<ZELInterface*>(instance);
    if (!plugin_) {
        *error = QStringLiteral("%1 is not a plug-in of the interface %2").arg(path, QStringLiteral(ZELInterface_iid));
        return false;
    }
    return true;
}

bool PluginHost::init(HostRuntime& runtime, QString* error)
{
    if (!plugin_) {
        *error = QStringLiteral("no plug-in loaded");
        return false;
    }
    plugin_->init();
    // The plug-in registers from inside its init call, so the name can only be checked afterwards;
    // an empty name means it never registered.
    if (runtime.registeredName().isEmpty()) {
        *error = QStringLiteral("the plug-in did not register with the host");
        return false;
    }
    if (!runtime.loadedPlugin()) {
        *error = QStringLiteral("%1: plugins: no plug-in named \"%2\", the name the loaded plug-in registered under")
                     .arg(runtime.config().filePath, runtime.registeredName());
        return false;
    }
    return true;
}
