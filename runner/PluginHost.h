// Loads the plug-in library through the Qt plug-in mechanism and registers it.
#pragma once

#include "host/ZELInterface.h"

#include <QPluginLoader>
#include <QString>

class HostRuntime;

class PluginHost {
public:
    // Loads the library at path; on failure says why in *error.
    bool load(const QString& path, QString* error);

    // Calls init and checks that the name the plug-in registered under is
    // one of runtime's configured plug-ins, whose devices it then serves.
    bool init(HostRuntime& runtime, QString* error);

    ZELInterface* plugin() const { return plugin_; }

private:
    QPluginLoader loader_;
    ZELInterface* plugin_ = nullptr;
};
