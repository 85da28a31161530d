#include "values/NodeBindings.h"

#include "address_space/ValueConversion.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"
#include "values/HostValueLookup.h"
#include "values/ValueCallbacks.h"

#include <QDateTime>

namespace {

using Record = OPC_UAWorker::CallbackStruct;
using NodeState = OPC_UAWorker::NodeState;

long long nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A host text that does not fit the node's type is the item's error: reads
// show it only as a Bad status.
void checkFits(Record& binding)
{
    const UA_StatusCode status = binding.converted.check(binding.dataTypeIndex, binding.value);
    if (status != UA_STATUSCODE_GOOD)
        binding.lastError = conversionFailure(binding.dataTypeIndex, binding.value, status);
}

// Refreshes value and lastError from the host, then snapshots the record.
NodeState refreshedState(Record& binding, bool withDataItem)
{
    long long unusedTimeMs = 0;
    if (getValueFromItem(&unusedTimeMs, &binding) && binding.valueKnown)
        checkFits(binding);
    NodeState state;
    if (withDataItem)
        state.dataItem = binding.dataItem.record();
    state.desiredValue = binding.desiredValue;
    state.hasDesiredValue = binding.desiredPending;
    state.error = binding.lastError;
    return state;
}

NodeState unknownNodeState(const QString& identifier)
{
    NodeState state;
    state.error = QStringLiteral("Unknown identifier ") + identifier;
    return state;
}

void clearDesired(Record& binding)
{
    binding.desiredValue.clear();
    binding.desiredPending = false;
}

// What a read shows: a client's write until the read cycle collects it, then
// the collected value until the host's store shows it, then the host's value.
struct Shown {
    const QString* text = nullptr;
    long long timeMs = 0;
    UA_StatusCode status = UA_STATUSCODE_GOOD;
};

Shown collectedUntilStored(Record& binding, long long hostTimeMs)
{
    if (binding.collectedInFlight && (hostTimeMs >= binding.collectedAtMs || binding.value == binding.collectedValue))
        binding.collectedInFlight = false;
    if (binding.collectedInFlight)
        return {&binding.collectedValue, binding.collectedAtMs, UA_STATUSCODE_GOOD};
    return {&binding.value, hostTimeMs, UA_STATUSCODE_GOOD};
}

Shown shownValue(Record& binding)
{
    long long timeMs = 0;
    const bool found = getValueFromItem(&timeMs, &binding);
    if (!found) {
        binding.pluginInterface->logDebug(
            QStringLiteral("Error getting value from node %1. Error: %2").arg(binding.identifier, binding.lastError));
    }
    if (binding.desiredPending)
        return {&binding.desiredValue, binding.desiredTimeMs, UA_STATUSCODE_GOOD};
    if (!binding.valueKnown)
        return {nullptr, 0, UA_STATUSCODE_BADWAITINGFORINITIALDATA};
    if (timeMs == 0)
        timeMs = binding.timestamp.toMSecsSinceEpoch();
    if (!found)
        return {&binding.value, timeMs, UA_STATUSCODE_UNCERTAINLASTUSABLEVALUE};
    return collectedUntilStored(binding, timeMs);
}

// A client write the binding can take: a plain scalar of exactly the node's
// type, without the time stamps or status that a host value cannot carry.
UA_StatusCode acceptedWrite(const Record& binding, const UA_DataValue& written)
{
    if (binding.writesClosed)
        return UA_STATUSCODE_BADSHUTDOWN;
    if (written.hasSourceTimestamp || written.hasServerTimestamp || written.hasStatus)
        return UA_STATUSCODE_BADWRITENOTSUPPORTED;
    if (!written.hasValue || !UA_Variant_isScalar(&written.value) || !written.value.type)
        return UA_STATUSCODE_BADTYPEMISMATCH;
    if (!hasTextForm(binding.dataTypeIndex))
        return UA_STATUSCODE_BADNOTSUPPORTED;
    if (!UA_Variant_hasScalarType(&written.value, &UA_TYPES[binding.dataTypeIndex]))
        return UA_STATUSCODE_BADTYPEMISMATCH;
    return UA_STATUSCODE_GOOD;
}

}  // namespace

Record& NodeBindings::append(const BindingLock&, Record&& record)
{
    records_.push_back(std::move(record));
    index_.add(&records_.back());
    return records_.back();
}

void NodeBindings::reserve(const BindingLock&, std::size_t records)
{
    index_.reserve(records);
}

void NodeBindings::dropLast(const BindingLock&)
{
    if (records_.empty())
        return;
    index_.remove(&records_.back());
    records_.pop_back();
}

Record* NodeBindings::find(const BindingLock&, const QString& text)
{
    return index_.find(text);
}

NodeState NodeBindings::state(const QString& identifier)
{
    const BindingLock lock;
    Record* binding = find(lock, identifier);
    return binding ? refreshedState(*binding, true) : unknownNodeState(identifier);
}

// Clears the pending value exactly where the read cycle collects it: always,
// except for a read-only sender, whose record the cycle drops. A node error
// (say the host has no value for the key yet) does not hold back a client's
// value: the cycle delivers the value and reports the error.
NodeState NodeBindings::take(const QString& identifier, bool withDataItem)
{
    const BindingLock lock;
    Record* binding = find(lock, identifier);
    if (!binding)
        return unknownNodeState(identifier);
    // The value collected last cycle is in the host's store by now.
    binding->collectedInFlight = false;
    NodeState state = refreshedState(*binding, withDataItem);
    const bool readOnlySender = binding->dataItem.senderItem().readWrite == 1;
    if (readOnlySender || !binding->desiredPending)
        return state;
    binding->collectedInFlight = true;
    binding->collectedValue = binding->desiredValue;
    binding->collectedAtMs = nowMs();
    clearDesired(*binding);
    return state;
}

void NodeBindings::clearPending(const QString& identifier)
{
    const BindingLock lock;
    if (Record* binding = find(lock, identifier))
        clearDesired(*binding);
}

bool NodeBindings::deliver(const QString& value, const QString& identifier)
{
    const BindingLock lock;
    Record* binding = find(lock, identifier);
    return binding && writeToNode(value, binding, false);
}

std::vector<UncollectedWrite> NodeBindings::closeWrites()
{
    const BindingLock lock;
    std::vector<UncollectedWrite> uncollected;
    for (Record& binding : records_) {
        binding.writesClosed = true;
        if (!binding.desiredPending)
            continue;
        uncollected.push_back({&binding, binding.desiredValue, binding.desiredTimeMs});
        clearDesired(binding);
    }
    return uncollected;
}

void readBinding(const BindingLock&, Record& binding, UA_DataValue* out)
{
    const Shown shown = shownValue(binding);
    out->hasStatus = shown.status != UA_STATUSCODE_GOOD;
    out->status = shown.status;
    if (!shown.text)
        return;
    const UA_StatusCode converted = binding.converted.convert(binding.dataTypeIndex, *shown.text, &out->value);
    if (converted != UA_STATUSCODE_GOOD) {
        binding.lastError = conversionFailure(binding.dataTypeIndex, *shown.text, converted);
        out->hasStatus = true;
        out->status = converted;
        return;
    }
    out->hasValue = true;
    out->hasSourceTimestamp = true;
    out->sourceTimestamp = uaDateTimeFromUnixMs(shown.timeMs);
}

UA_StatusCode writeBinding(const BindingLock&, Record& binding, const UA_DataValue& written)
{
    const UA_StatusCode accepted = acceptedWrite(binding, written);
    if (accepted != UA_STATUSCODE_GOOD)
        return accepted;
    writeToNode(OPC_UAWorker::convertValue(&binding, written.value), &binding, true);
    return UA_STATUSCODE_GOOD;
}
