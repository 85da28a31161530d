// The records of the loaded plug-in as the plug-in expects them: every
// registered column that the configuration leaves unset carries its default,
// and an item's namespace, folder_path and item_prescript also come
// unexpanded under namespace_orig, folder_path_orig and item_prescript_orig.
#pragma once

#include "host/records.h"

#include <QList>

struct RegisteredColumns {
    QList<DatabaseColumnStructure> devices;
    QList<DatabaseColumnStructure> items;
    QList<DatabaseColumnStructure> files;
};

SettingsMap completedDeviceSettings(SettingsMap settings, const RegisteredColumns& columns);
// deviceName is what %INSTANCE.NAME% stands for in namespace and folder_path.
SettingsMap completedItemSettings(SettingsMap settings, const QString& deviceName, const RegisteredColumns& columns);
FileInstancePlugin completeFile(FileInstancePlugin file, const RegisteredColumns& columns);
