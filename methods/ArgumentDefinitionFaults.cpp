/*
 * Checks a method item's argument definitions with the same shape test the argument builder
 * applies, namely JSON that parses to an array. Each definition that fails this test becomes one
 * error line in the host log, naming the device, the settings key and the method.
 */
#include "methods/ArgumentDefinitionFaults.h"

#include <QJsonDocument>
#include <QJsonParseError>

QString argumentDefinitionFault(const QString& definition)
{
    // An empty definition is no fault: it gives no inputs, or the default result output.
    if (definition.isEmpty())
        return QString();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(definition.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("is not valid JSON (%1 at offset %2)").arg(error.errorString()).arg(error.offset);
    // Valid JSON of another shape, such as a single object {"name": "x"}, also counts as a fault.
    if (!document.isArray())
        return QStringLiteral("is not a JSON array of arguments");
    return QString();
}

void reportArgumentDefinitionFaults(PluginInterface& host, const QString& deviceName, const ItemInstancePlugin& item)
{
    const struct {
        const char* key;
        // The word for what the method loses, used at the end of the message.
        const char* without;
    } definitions[] = {{"method_inputs", "inputs"}, {"method_outputs", "outputs"}};
    for (const auto& definition : definitions) {
        const QString fault = argumentDefinitionFault(item.settings.value(QLatin1String(definition.key)));
        if (fault.isEmpty())
            continue;
        host.logError(
            QStringLiteral("OPC-UA server %1: %2 of method \"%3\" %4; the method is offered without %5")
                .arg(deviceName, QLatin1String(definition.key), item.name, fault, QLatin1String(definition.without)));
    }
}
