/*
 * Implements the out-of-line members of the host records: mapping identity, the item's prescript
 * lookup, and the column description's constructor and selection-value helper.
 */
#include "records.h"

bool Mapping::operator==(const Mapping& other) const
{
    return id == other.id && receiverItemId == other.receiverItemId &&
           receiverPluginId == other.receiverPluginId && receiverDeviceId == other.receiverDeviceId &&
           senderItemId == other.senderItemId && senderPluginId == other.senderPluginId &&
           senderDeviceId == other.senderDeviceId;
}

QString ItemInstancePlugin::getInputTemplateOrig() const
{
    // Gives an empty string when the item has no such setting.
    return settings.value(QStringLiteral("item_prescript_orig"));
}

DatabaseColumnStructure::DatabaseColumnStructure(const QString& name, DataType dataType, int size,
                                                 const QString& defaultValue, const QString& description)
    : name(name), dataType(dataType), size(size), defaultValue(defaultValue), description(description)
{
}

void DatabaseColumnStructure::insertSelectionValues(const QString& label, const QString& value)
{
    // Pairs are not checked for duplicates; adding the same pair twice lists it twice, in
    // insertion order.
    selectionValues.append({label, value});
}
