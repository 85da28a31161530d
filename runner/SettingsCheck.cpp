/*
 * Walks each device of the given plug-in and that device's items, checking every configured
 * setting that has a registered column. misfit decides for each value: a device's port must be a
 * whole number from 1 to 65535, and an integer column must hold a whole number that is also one of
 * its choices when it has any. Every other column passes. Each fault names the file and a path
 * such as devices[0].items[2].settings.mode.
 */
#include "runner/SettingsCheck.h"

#include <QRegularExpression>

namespace {

using Column = DatabaseColumnStructure;

bool isWholeNumber(const QString& text)
{
    // The regex allows only an optional minus and one to ten digits; toInt then rejects ten-digit
    // values beyond int range, such as "9999999999".
    static const QRegularExpression wholeNumber(QStringLiteral("^-?[0-9]{1,10}$"));
    bool fits = false;
    text.toInt(&fits);
    return fits && wholeNumber.match(text).hasMatch();
}

QStringList choiceValues(const Column& column)
{
    QStringList values;
    for (const Column::SelectionValue& choice : column.selectionValues)
        values.append(choice.value);
    return values;
}

// Empty when the value fits.
QString misfit(const Column& column, const QString& value, bool deviceLevel)
{
    const QString quoted = QLatin1Char('"') + value + QLatin1Char('"');
    // The port rule applies only at device level and whatever the column's data type, so it is
    // checked before the integer rule.
    if (deviceLevel && column.name == QLatin1String("port")) {
        if (!isWholeNumber(value) || value.toInt() < 1 || value.toInt() > 65535)
            return quoted + QStringLiteral(" is not a TCP port (an integer from 1 to 65535)");
        return QString();
    }
    if (column.dataType != Column::Integer)
        return QString();
    if (!isWholeNumber(value))
        return quoted + QStringLiteral(" is not an integer");
    const QStringList choices = choiceValues(column);
    // Choices are compared as text, so "01" fails against a choice "1" even though both are whole
    // numbers.
    if (!choices.isEmpty() && !choices.contains(value))
        return quoted + QStringLiteral(" is none of the choices ") + choices.join(QStringLiteral(", "));
    return QString();
}

void checkSettings(const SettingsMap& settings, const QList<Column>& columns, bool deviceLevel, const QString& path,
                   const QString& file, QStringList* faults)
{
    for (const Column& column : columns) {
        // Only configured settings are checked; a column's default is never validated here.
        if (!settings.contains(column.name))
            continue;
        const QString why = misfit(column, settings.value(column.name), deviceLevel);
        if (!why.isEmpty())
            faults->append(QStringLiteral("%1: %2.settings.%3: %4").arg(file, path, column.name, why));
    }
}

}  // namespace

QStringList checkPluginSettings(const HostConfig& config, int pluginId, const RegisteredColumns& columns)
{
    QStringList faults;
    for (int d = 0; d < config.devices.size(); ++d) {
        const DeviceInstancePlugin& device = config.devices.at(d);
        // Devices of other plug-ins are skipped, but d counts every device, so the path matches
        // the position in the configuration.
        if (device.pluginId != pluginId)
            continue;
        const QString devicePath = QStringLiteral("devices[%1]").arg(d);
        checkSettings(device.settings, columns.devices, true, devicePath, config.filePath, &faults);
        for (int i = 0; i < device.items.size(); ++i)
            checkSettings(device.items.at(i).settings, columns.items, false,
                          devicePath + QStringLiteral(".items[%1]").arg(i), config.filePath, &faults);
    }
    return faults;
}
