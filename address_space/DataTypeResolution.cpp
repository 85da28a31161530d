/*
 * Picks an OPC UA type index for items whose data_type is Auto. The unmapped path refreshes the
 * record's value from the host and classifies its text as Int32, Float or String. The mapped path
 * does the same refresh, then finds the sending plug-in's name by id and asks the database for the
 * item-option name whose value equals the naming item's type settings. A found name goes through a
 * fixed alias table; otherwise the type inferred from the value stands.
 */
#include "address_space/DataTypeResolution.h"

#include "host/Database.h"
#include "host/Tools.h"
#include "values/HostValueLookup.h"

#include <QHash>

#include <cmath>

namespace {
const QHash<QString, unsigned short>& optionAliases()
{
    // Built once, on first use, by the lambda. Keys are lowercase with no blanks or hyphens, the
    // form that dataTypeIndexForOptionName produces.
    static const QHash<QString, unsigned short> aliases = [] {
        QHash<QString, unsigned short> table;
        const auto add = [&table](std::initializer_list<const char*> names, unsigned short type) {
            for (const char* name : names)
                table.insert(QString::fromLatin1(name), type);
        };
        add({"bit", "bool"}, UA_TYPES_BOOLEAN);
        add({"byte", "tinyint"}, UA_TYPES_BYTE);
        add({"sint", "signedint", "int", "integer", "int16"}, UA_TYPES_INT16);
        add({"uint", "unsignedint", "unsignedinteger", "word", "uint16"}, UA_TYPES_UINT16);
        add({"dint", "int32", "doubleint"}, UA_TYPES_INT32);
        add({"uint32", "dword", "udint", "unsigneddint", "unsigneddoubleint"}, UA_TYPES_UINT32);
        add({"int64", "integer64"}, UA_TYPES_INT64);
        add({"uint64", "unsignedint64", "unsignedinteger64"}, UA_TYPES_UINT64);
        add({"float", "real", "floatingpoint"}, UA_TYPES_FLOAT);
        add({"double", "lreal", "longfloatingpoint", "longreal"}, UA_TYPES_DOUBLE);
        add({"bytestring", "bytearray", "binary", "blob"}, UA_TYPES_BYTESTRING);
        add({"string", "varchar", "char"}, UA_TYPES_STRING);
        return table;
    }();
    return aliases;
}

QString withoutBlanks(QString text)
{
    return text.remove(QLatin1Char(' '));
}

QString sqlIdentifier(QString name)
{
    // Doubling each embedded quote keeps the name one quoted identifier: a"b becomes "a""b".
    name.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// A postscript turns the sender's raw value into a computed number.
bool postscriptMakesFloat(const ItemInstancePlugin& namingItem, const QString& value)
{
    // With a postscript set, any value that parses as a double, such as 7 or 2.5, is typed Float.
    // A non-numeric value falls back to inference in the caller.
    if (namingItem.settings.value(QStringLiteral("item_postscript")).trimmed().isEmpty())
        return false;
    bool isNumber = false;
    value.toDouble(&isNumber);
    return isNumber;
}

std::optional<QString> installedPluginName(PluginInterface& host, int pluginId)
{
    for (const PluginInstancePlugin& plugin : host.getAllPlugins()) {
        if (plugin.id == pluginId)
            return plugin.name;
    }
    return std::nullopt;
}

// The option name of the first row, if the sending plug-in has one for typeKey.
// The plug-in name and the key come from outside: the one only as a quoted
// identifier, the other only as a bound value.
std::optional<QString> itemOptionName(Database& database, const QString& pluginName, const QString& typeKey)
{
    const QString query =
        QStringLiteral("SELECT name FROM itemoptions.%1 WHERE value = ?").arg(sqlIdentifier(pluginName));
    const QList<QStringList> rows = database.performQueryWithResult(query, {typeKey});
    if (rows.isEmpty() || rows.first().isEmpty())
        return std::nullopt;
    return rows.first().first();
}

void refreshValue(OPC_UAWorker::CallbackStruct& record)
{
    long long timeMs = 0;
    getValueFromItem(&timeMs, &record);
}
}  // namespace

unsigned short inferDataTypeIndex(const QString& value)
{
    bool isInteger = false;
    const int integer = value.toInt(&isInteger, 10);
    // Zero counts only as the exact text 0. Texts like 00 or +0 parse to 0 but fall through, fail
    // the float tests and end as String, while 42 gives Int32.
    if ((isInteger && integer != 0) || value == QLatin1String("0"))
        return UA_TYPES_INT32;
    bool isFloat = false;
    const float number = value.toFloat(&isFloat);
    // Texts beyond int range land here: 3000000000 fails toInt but gives Float. A NaN result also
    // counts as Float.
    if (isFloat && (number != 0.0f || std::isnan(number)))
        return UA_TYPES_FLOAT;
    // Zero written as a decimal, like 0.0 or .0, parses to 0 and is caught here as Float.
    if (value.startsWith(QLatin1String("0.")) || value.startsWith(QLatin1String(".0")))
        return UA_TYPES_FLOAT;
    return UA_TYPES_STRING;
}

unsigned short dataTypeIndexForOptionName(const QString& optionName)
{
    // Long Real becomes longreal and Unsigned-Int becomes unsignedint before the lookup. Unknown
    // names give String.
    const QString alias = withoutBlanks(optionName).remove(QLatin1Char('-')).toLower();
    return optionAliases().value(alias, UA_TYPES_STRING);
}

std::optional<unsigned short> resolveMappedAutoDataType(PluginInterface& host, OPC_UAWorker::CallbackStruct& record,
                                                        const ItemInstancePlugin& namingItem, int senderPluginId)
{
    refreshValue(record);
    const unsigned short inferred =
        postscriptMakesFloat(namingItem, record.value) ? UA_TYPES_FLOAT : inferDataTypeIndex(record.value);
    // The two settings are joined, then blanks are removed: type Long Real with an empty data_type
    // gives the key LongReal.
    const QString typeKey = withoutBlanks(namingItem.settings.value(QStringLiteral("type")) +
                                          namingItem.settings.value(QStringLiteral("data_type")));

    // The connection name carries a fresh unique ID on each call.
    Database database(QStringLiteral("opc_ua_server_%1").arg(Tools::createUniqueID()), true);
    const std::optional<QString> pluginName = installedPluginName(host, senderPluginId);
    // An unknown sender plug-in yields no type even though one was inferred, and addMappedNode
    // then adds no node for this mapping.
    if (!pluginName)
        return std::nullopt;
    const std::optional<QString> optionName = itemOptionName(database, *pluginName, typeKey);
    return optionName ? dataTypeIndexForOptionName(*optionName) : inferred;
}

unsigned short resolveUnmappedAutoDataType(OPC_UAWorker::CallbackStruct& record)
{
    refreshValue(record);
    return inferDataTypeIndex(record.value);
}
