#include "values/ValueCallbacks.h"

#include "server/LogText.h"
#include "values/NodeBindings.h"

#include <QDateTime>

namespace {

// One pass: target holds no "%" and middle no place marker, so putting the
// value in directly gives what arg() would. The value may be a client's:
// escaped and cut, while the length is its own.
QString writeLogLine(const QString& target, QLatin1String middle, const QString& value)
{
    const QString shown = escapedLogText(value);
    QString line;
    line.reserve(32 + target.size() + shown.size());
    line += QLatin1String("Writing to ");
    line += target;
    line += middle;
    line += QLatin1String("Value: ");
    line += shown;
    line += QLatin1String(" Length: ");
    line += QString::number(value.length());
    return line;
}

// An unchanged value keeps its time: the node's source time stays the time
// of its last change.
void setKnownValue(OPC_UAWorker::CallbackStruct& binding, const QString& value)
{
    if (!binding.valueKnown || binding.value != value) {
        binding.value = value;
        binding.timestamp = QDateTime::currentDateTimeUtc();
        binding.hostChangeCount = 0;  // no longer the host's answer by identifier
    }
    binding.valueKnown = true;
}

}  // namespace

UA_StatusCode readFunction(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*, void* nodeContext, UA_Boolean,
                           const UA_NumericRange* range, UA_DataValue* value)
{
    auto* binding = static_cast<OPC_UAWorker::CallbackStruct*>(nodeContext);
    if (!binding || !value)
        return UA_STATUSCODE_BADINTERNALERROR;
    if (range) {  // scalar nodes have no index range
        value->hasStatus = true;
        value->status = UA_STATUSCODE_BADINDEXRANGENODATA;
        return UA_STATUSCODE_GOOD;
    }
    const BindingLock lock;
    readBinding(lock, *binding, value);
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode writeFunction(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*, void* nodeContext,
                            const UA_NumericRange* range, const UA_DataValue* value)
{
    auto* binding = static_cast<OPC_UAWorker::CallbackStruct*>(nodeContext);
    if (!binding || !value)
        return UA_STATUSCODE_BADINTERNALERROR;
    if (range)
        return UA_STATUSCODE_BADWRITENOTSUPPORTED;
    const BindingLock lock;
    return writeBinding(lock, *binding, *value);
}

UA_DataSource valueDataSource(bool writable)
{
    UA_DataSource source;
    source.read = readFunction;
    source.write = writable ? writeFunction : nullptr;
    return source;
}

bool writeToNode(QString value, OPC_UAWorker::CallbackStruct* binding, bool setDesired)
{
    PluginInterface& host = *binding->pluginInterface;
    // The host cycle delivers every item each cycle: build its lines only
    // when they are written.
    const bool logged = host.isDebugLogged();
    const QString target = logged ? QString(binding->identifier).remove(QLatin1Char('%')) : QString();
    if (logged)
        host.logDebug(writeLogLine(target, QLatin1String(". "), value));
    if (binding->dataItem.mappingId() < 0)
        setKnownValue(*binding, value);
    if (setDesired) {
        binding->desiredValue = value;
        binding->desiredPending = true;
        binding->desiredTimeMs = QDateTime::currentMSecsSinceEpoch();
    }
    if (logged)
        host.logDebug(writeLogLine(target, QLatin1String(" done. Res: 1. "), value));
    return true;
}
