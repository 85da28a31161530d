#include "runner/PluginRecords.h"

namespace {
const QString instanceNamePlaceholder = QStringLiteral("%INSTANCE.NAME%");

void fillDefaults(SettingsMap* settings, const QList<DatabaseColumnStructure>& columns)
{
    for (const DatabaseColumnStructure& column : columns) {
        if (!settings->contains(column.name))
            settings->insert(column.name, column.defaultValue);
    }
}

// The plain key holds the text with the device's name put in; the _orig key
// the text as configured, whose placeholders the plug-in resolves itself.
void keepOriginal(SettingsMap* settings, const QString& key, const QString& deviceName)
{
    auto it = settings->constFind(key);
    if (it == settings->cend())
        return;
    // A copy: the inserts below may move the element `it` points at.
    const QString original = *it;  // NOLINT(performance-unnecessary-copy-initialization)
    settings->insert(key + QStringLiteral("_orig"), original);
    settings->insert(key, QString(original).replace(instanceNamePlaceholder, deviceName));
}
}  // namespace

SettingsMap completedDeviceSettings(SettingsMap settings, const RegisteredColumns& columns)
{
    fillDefaults(&settings, columns.devices);
    return settings;
}

SettingsMap completedItemSettings(SettingsMap settings, const QString& deviceName, const RegisteredColumns& columns)
{
    fillDefaults(&settings, columns.items);
    keepOriginal(&settings, QStringLiteral("namespace"), deviceName);
    keepOriginal(&settings, QStringLiteral("folder_path"), deviceName);
    // The prescript's placeholders are values at call time, so only the copy is kept.
    auto prescript = settings.constFind(QStringLiteral("item_prescript"));
    if (prescript != settings.cend())
        settings.insert(QStringLiteral("item_prescript_orig"), *prescript);
    return settings;
}

FileInstancePlugin completeFile(FileInstancePlugin file, const RegisteredColumns& columns)
{
    fillDefaults(&file.settings, columns.files);
    return file;
}
