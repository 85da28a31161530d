/*
 * Serves an OPC UA method call from the data item bound to the method node. methodCallback takes
 * the binding record from the method context and keeps exceptions out of the C stack. handleCall
 * logs the call, writes the inputs to the item as a JSON array, asks the host to render the item's
 * original input template to get the result text, and turns that text into output variants. A
 * single declared output takes the whole text, while several outputs read the members of a JSON
 * object by output name. The record's argument lists decide the type, name and array flag of each
 * position.
 */
#include "methods/MethodCall.h"

#include "methods/ExactJsonIntegers.h"
#include "methods/VariantJson.h"
#include "server/LogText.h"
#include "server/UaConversions.h"
#include "server/UaHolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <new>

namespace {

using Record = OPC_UAWorker::CallbackStruct;

QString logPrefix(const Record& record)
{
    return QStringLiteral("[OPC UA Method] ") + record.name;
}

QString compactText(const QJsonDocument& document)
{
    return compactJsonWithIntegers(document);
}

// Any JSON value as compact JSON text; a string keeps its quotes.
QString compactText(const QJsonValue& value)
{
    // QJsonDocument cannot hold a bare value, so the value is wrapped in a one-element array and
    // the brackets are dropped. For example, the string abc yields "abc" with its quotes.
    QString text = compactText(QJsonDocument(QJsonArray{value}));
    return text.mid(1, text.size() - 2);
}

template <typename T>
T entryOr(const std::vector<T>& list, size_t index, T fallback)
{
    // Gives fallback for an index past the list's end, so a list shorter than the call's count is
    // never read out of range.
    return index < list.size() ? list[index] : fallback;
}

// --- inputs -> payload written to the item ---

struct Payload {
    // A repeated input name keeps only its last value in this form.
    QJsonObject objectForm;  // keys unique and sorted: for the log line
    QJsonArray arrayForm;    // one member per input, in order: the value written
};

Payload buildPayload(const Record& record, size_t count, const UA_Variant* input)
{
    Payload payload;
    for (size_t i = 0; i < count; ++i) {
        // A missing type becomes nullptr, which the conversions turn into JSON null for a scalar
        // or an empty array.
        const UA_DataType* type = entryOr<const UA_DataType*>(record.arguments->inputTypes, i, nullptr);
        const QJsonValue value = entryOr(record.arguments->inputIsArray, i, false)
                                     ? QJsonValue(inputVariantArrayToJson(input[i], type))
                                     : inputVariantToJson(input[i], type);
        // Indexed without a fallback, because handleInputs caps count at inputNames.size().
        const QString& name = record.arguments->inputNames[i];
        payload.objectForm.insert(name, value);
        payload.arrayForm.append(QJsonObject{{name, value}});
    }
    return payload;
}

void writePayload(const Record& record, const QJsonArray& arrayForm)
{
    const ItemInstancePlugin& item = record.dataItem.item();
    DataValue value;
    value.plugin = *record.pluginInterface;
    value.device.id = item.deviceId;
    value.item = item;
    // The item receives the array form as compact text, for example [{"a":1},{"b":"x"}], with long
    // integers written as bare numbers.
    value.values.insert(QStringLiteral("value"), compactText(QJsonDocument(arrayForm)));
    value.time = QDateTime::currentDateTimeUtc();
    // A failed write is only logged; the call still goes on to produce its outputs.
    if (!record.pluginInterface->setDataValue(item.deviceId, item.id, value))
        record.pluginInterface->logWarning(logPrefix(record) + QStringLiteral(" failed to write input payload to item"));
}

// JSON already escapes what could break a log line; only the length is the client's.
QString payloadLogText(const QString& json)
{
    return json.size() > maxLogTextLength ? json.left(maxLogTextLength) + logTextCutMarker : json;
}

void handleInputs(const Record& record, size_t inputSize, const UA_Variant* input)
{
    // A call without inputs writes nothing to the item.
    if (inputSize == 0)
        return;
    const size_t defined = record.arguments->inputNames.size();
    // Inputs beyond the defined names are dropped, and defined inputs the client did not send are
    // left out of the payload.
    const size_t used = std::min(inputSize, defined);
    PluginInterface& host = *record.pluginInterface;
    if (used == 0)
        host.logWarning(logPrefix(record) + QStringLiteral(" has inputs but no input definition provided"));
    else if (inputSize != defined)
        host.logWarning(logPrefix(record) + QStringLiteral(" input count mismatch: defined ")
                        + QString::number(defined) + QStringLiteral(", received ") + QString::number(inputSize));
    const Payload payload = buildPayload(record, used, input);
    // Empty only when no names are defined (used is 0); then nothing is logged or written.
    if (payload.objectForm.isEmpty())
        return;
    host.logInfo(QStringLiteral("%1 input payload: %2")
                     .arg(logPrefix(record), payloadLogText(compactText(QJsonDocument(payload.objectForm)))));
    writePayload(record, payload.arrayForm);
}

QString obtainResultText(const Record& record)
{
    QString ignored;
    // The result text is what the host returns for the item's original input template; the second
    // out-parameter is discarded.
    return record.pluginInterface->replaceEncodingsWithValues(record.dataItem.item().getInputTemplateOrig(), &ignored,
                                                              nullptr, nullptr);
}

// --- result text -> outputs ---

// Text read as one JSON value (a bare number, true, a quoted string...);
// text that is not a single JSON value counts as a JSON string.
QJsonValue jsonValueOfText(const QString& text)
{
    QJsonParseError error;
    // Wrapping the text in brackets lets a scalar parse. For example, 42 gives the number 42,
    // hello fails to parse and stays the string hello, and 1,2 parses to two members and also
    // stays a string.
    const QJsonDocument document = parseJsonKeepingIntegers('[' + text.toUtf8() + ']', &error);
    if (error.error == QJsonParseError::NoError && document.array().size() == 1)
        return document.array().first();
    return text;
}

bool convertScalarResult(const QString& text, const UA_DataType* type, UA_Variant* output)
{
    // A ByteString output takes the UTF-8 bytes of the text directly, not a base64 decoding of it.
    if (type == &UA_TYPES[UA_TYPES_BYTESTRING]) {
        UaByteString bytes(toUaByteStringCopy(text.toUtf8()));
        if (!bytes->data)  // an empty text is an empty byte string, not a null one
            bytes->data = static_cast<UA_Byte*>(UA_EMPTY_ARRAY_SENTINEL);
        return UA_Variant_setScalarCopy(output, bytes.get(), type) == UA_STATUSCODE_GOOD;
    }
    // A String output takes the text as is, so 42 stays the text 42 rather than a number.
    const QJsonValue json = type == &UA_TYPES[UA_TYPES_STRING] ? QJsonValue(text) : jsonValueOfText(text);
    // Empty mode makes an empty result text an empty, non-null string.
    return jsonToScalarVariant(json, type, output, EmptyJsonString::Empty);
}

bool convertArrayResult(const Record& record, const QString& text, const UA_DataType* type, UA_Variant* output)
{
    QJsonParseError error;
    const QJsonDocument document = parseJsonKeepingIntegers(text.toUtf8(), &error);
    // A parse failure or a non-array value is logged, the output is set to an empty array of its
    // type, and the call fails.
    if (!document.isArray()) {
        record.pluginInterface->logWarning(
            QStringLiteral("Invalid JSON array from backend: %1. Result: %2").arg(error.errorString(), text));
        jsonArrayToVariant(QJsonArray(), type, output);
        return false;
    }
    return jsonArrayToVariant(document.array(), type, output);
}

bool convertSingleOutput(const Record& record, const QString& text, size_t outputSize, UA_Variant* output)
{
    // There is nothing to fill when the client supplies no output slots.
    if (outputSize == 0 || !output)
        return true;
    UA_Variant_clear(&output[0]);
    // front() is valid here because convertOutputs calls this only when exactly one output type is
    // declared.
    const UA_DataType* type = record.arguments->outputTypes.front();
    if (entryOr(record.arguments->outputIsArray, 0, false))
        return convertArrayResult(record, text, type, &output[0]);
    return convertScalarResult(text, type, &output[0]);
}

bool convertArrayMember(const Record& record, const QString& name, const QJsonValue& member,
                        const UA_DataType* type, UA_Variant* output)
{
    bool success = true;
    QJsonArray elements;
    // A missing or null member gives an empty array without failing. Any other non-array member is
    // logged and fails, but an empty array is still set.
    if (member.isArray()) {
        elements = member.toArray();
    } else if (!member.isUndefined() && !member.isNull()) {
        record.pluginInterface->logWarning(
            QStringLiteral("Expected JSON array for output %1, got %2").arg(name, compactText(member)));
        success = false;
    }
    // The conversion runs before success is checked, so the output is always set.
    return jsonArrayToVariant(elements, type, output) && success;
}

bool convertOutputMembers(const Record& record, const QString& text, size_t outputSize, UA_Variant* output)
{
    bool success = true;
    QJsonParseError error;
    const QJsonDocument document = parseJsonKeepingIntegers(text.toUtf8(), &error);
    // A parse failure is logged but the loop still runs over an empty object, so every output gets
    // its type's default.
    if (error.error != QJsonParseError::NoError) {
        record.pluginInterface->logWarning(
            QStringLiteral("Invalid JSON from backend: %1. Result: %2").arg(error.errorString(), text));
        success = false;
    }
    const QJsonObject members = document.isObject() ? document.object() : QJsonObject();
    // Only slots that are both declared and supplied by the client are filled.
    const size_t count = std::min(record.arguments->outputTypes.size(), outputSize);
    for (size_t j = 0; j < count; ++j) {
        UA_Variant_clear(&output[j]);
        const UA_DataType* type = record.arguments->outputTypes[j];
        const QString name = entryOr(record.arguments->outputNames, j, QString());
        // An absent member reads as undefined, which the element rule turns into the type's
        // default.
        const QJsonValue member = members.value(name);
        const bool converted = entryOr(record.arguments->outputIsArray, j, false)
                                   ? convertArrayMember(record, name, member, type, &output[j])
                                   : jsonToScalarVariant(member, type, &output[j], EmptyJsonString::Empty);
        // The conversion runs first, so a failure in one output does not stop the later ones from
        // being set.
        success = converted && success;
    }
    return success;
}

bool convertOutputs(const Record& record, const QString& text, size_t outputSize, UA_Variant* output)
{
    // Branches on the declared output count, not on the client's outputSize.
    switch (record.arguments->outputTypes.size()) {
        case 0:
            return true;
        case 1:
            return convertSingleOutput(record, text, outputSize, output);
        default:
            return convertOutputMembers(record, text, outputSize, output);
    }
}

UA_StatusCode handleCall(const Record& record, size_t inputSize, const UA_Variant* input, size_t outputSize,
                         UA_Variant* output)
{
    record.pluginInterface->logInfo(logPrefix(record) + QStringLiteral(" called \u2192 ") +
                                    QString::number(record.arguments->outputTypes.size()) +
                                    QStringLiteral(" output(s) expected"));
    handleInputs(record, inputSize, input);
    const QString resultText = obtainResultText(record);
    // A conversion failure becomes a bad status, but the output slots stay set.
    return convertOutputs(record, resultText, outputSize, output) ? UA_STATUSCODE_GOOD
                                                                  : UA_STATUSCODE_BADUNEXPECTEDERROR;
}

}  // namespace

UA_StatusCode methodCallback(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*, void* methodContext,
                             const UA_NodeId*, void*, size_t inputSize, const UA_Variant* input, size_t outputSize,
                             UA_Variant* output)
{
    const auto* record = static_cast<const OPC_UAWorker::CallbackStruct*>(methodContext);
    // Without a record or host interface, nothing can be run.
    if (!record || !record->pluginInterface)
        return UA_STATUSCODE_BADINTERNALERROR;
    // The stack is C: nothing may escape into it.
    try {
        return handleCall(*record, inputSize, input, outputSize, output);
    } catch (const std::bad_alloc&) {
        return UA_STATUSCODE_BADOUTOFMEMORY;
    } catch (...) {
        return UA_STATUSCODE_BADINTERNALERROR;
    }
}
