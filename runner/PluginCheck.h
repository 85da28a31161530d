// `zel-host --check`: the plug-in registers its columns with a host that
// starts nothing, and the devices' and items' settings are checked against
// them.
#pragma once

#include "runner/HostConfig.h"

#include <QStringList>

// Faults of the settings, or why the plug-in could not be asked.
QStringList checkSettingsWithPlugin(const HostConfig& config, const QString& pluginPath);
