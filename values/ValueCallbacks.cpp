#include "values/ValueCallbacks.h"

#include "server/UaConversions.h"
#include "server/UaHolder.h"
#include "values/HostValueLookup.h"

#include <QMutexLocker>

namespace {

// A client write the binding can take: a present scalar of exactly the node's
// type. A type index outside the stack's table cannot be compared; such a
// write goes on to the conversion, which reports the type as unsupported.
bool isAcceptedWrite(const UA_DataValue& written, unsigned short dataTypeIndex)
{
    if (!written.hasValue || !UA_Variant_isScalar(&written.value) || !written.value.type)
        return false;
    if (dataTypeIndex >= UA_TYPES_COUNT)
        return true;
    return UA_Variant_hasScalarType(&written.value, &UA_TYPES[dataTypeIndex]);
}

QString writeLogLine(const QString& target, const QString& middle, const QString& value)
{
    return (QStringLiteral("Writing to ") + target + middle + QStringLiteral("Value: %1 Length: ") +
            QString::number(value.length()))
        .arg(value);
}

}  // namespace

void readFunction(UA_Server* server, const UA_NodeId*, void*, const UA_NodeId* nodeId, void* nodeContext,
                  const UA_NumericRange*, const UA_DataValue*)
{
    auto* binding = static_cast<OPC_UAWorker::CallbackStruct*>(nodeContext);
    long long timeMs = 0;
    QMutexLocker lock(&OPC_UAWorker::mutexCallback);
    const QString identifier = binding->identifier;
    if (!getValueFromItem(&timeMs, binding)) {
        binding->pluginInterface->logDebug(
            QStringLiteral("Error getting value from node %1. Error: %2").arg(identifier, binding->lastError));
        return;
    }
    const QString text = binding->desiredValue.isEmpty() ? binding->value : binding->desiredValue;
    // The node already holds this value with this time: writing it again
    // would change nothing a client can see.
    if (binding->nodeTextKnown && binding->nodeTimeMs == timeMs && binding->nodeText == text)
        return;
    // The node write calls writeFunction, which takes the lock itself.
    lock.unlock();
    const UA_StatusCode status = setUANode(text, timeMs, *server, *nodeId, *binding);
    lock.relock();
    binding->nodeTextKnown = status == UA_STATUSCODE_GOOD;
    binding->nodeText = text;
    binding->nodeTimeMs = timeMs;
    if (status != UA_STATUSCODE_GOOD) {
        binding->pluginInterface->logError(
            QStringLiteral("Failed to set %1 to %2 with code: %3")
                .arg(identifier, binding->value, QString::fromUtf8(UA_StatusCode_name(status))));
    }
}

void writeFunction(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*, void* nodeContext, const UA_NumericRange*,
                   const UA_DataValue* value)
{
    auto* binding = static_cast<OPC_UAWorker::CallbackStruct*>(nodeContext);
    QMutexLocker lock(&OPC_UAWorker::mutexCallback);
    if (value && value->hasValue)
        binding->nodeTextKnown = false;  // the node holds what the client wrote
    if (!value || !isAcceptedWrite(*value, binding->dataTypeIndex))
        return;
    writeToNode(OPC_UAWorker::convertValue(binding, value->value), binding, true);
}

// The data value carries no value-present flag, so writeFunction ignores this
// refresh and it never becomes a pending value.
UA_StatusCode setUANode(const QString& text, const long long& timeMs, UA_Server& server, const UA_NodeId& nodeId,
                        OPC_UAWorker::CallbackStruct& binding)
{
    UaDataValue dataValue;
    {
        QMutexLocker lock(&OPC_UAWorker::mutexCallback);
        dataValue->value = OPC_UAWorker::convertToVariant(binding, text);
    }
    dataValue->sourceTimestamp = uaDateTimeFromUnixMs(timeMs);
    dataValue->hasSourceTimestamp = true;
    return UA_Server_writeDataValue(&server, nodeId, *dataValue);
}

bool writeToNode(QString value, OPC_UAWorker::CallbackStruct* binding, bool setDesired)
{
    const QString target = QString(binding->identifier).remove(QLatin1Char('%'));
    PluginInterface& host = *binding->pluginInterface;
    host.logDebug(writeLogLine(target, QStringLiteral(". "), value));
    if (binding->dataItem.mappingId < 0) {
        binding->timestamp = QDateTime::currentDateTimeUtc();
        binding->value = value;
        if (!binding->desiredFromClient)
            binding->desiredValue = value;
    }
    if (setDesired) {
        binding->desiredValue = value;
        binding->desiredFromClient = true;
    }
    const bool result = true;
    host.logDebug(
        writeLogLine(target, QStringLiteral(" done. Res: ") + QString::number(result) + QStringLiteral(". "), value));
    return result;
}
