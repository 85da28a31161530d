// Device and item settings of the loaded plug-in checked against the columns
// it registered: an integer column takes whole numbers and, where it offers
// choices, one of their values; a device's `port` takes a TCP port. Text
// columns with choices (certificate, key) also take uploaded file names, so
// their choices are not enforced.
#pragma once

#include "runner/HostConfig.h"
#include "runner/PluginRecords.h"

#include <QStringList>

// One fault per setting, "<file>: devices[1].settings.port: <why>".
QStringList checkPluginSettings(const HostConfig& config, int pluginId, const RegisteredColumns& columns);
